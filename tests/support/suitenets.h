#pragma once
// The loopback networks of the suites, the screenshot scenes and the benchmarks: the one table
// of which owner holds which addresses. The suites of a ctest run share one network namespace
// (./dev ctest), so a simulator whose discovery address or device address another one holds
// fails its suite; no two owners' rows may meet (tst_suitenets checks it, and that every
// loopback address written in a suite's, scene's or benchmark's source lies in its own rows).
//
// A row is 127.<second>.<thirdFrom>.0 to 127.<second>.<thirdTo>.255, for one program or for
// both. A suite that runs as both programs at once has a row for each; the scenes run one at
// a time (the screenshot program's entries share a lock), so one row serves both programs.
// 127.0.x.x (the libraries' own discovery address and plain local servers on free ports) and
// 127.255.x.x (the top of loopback, as data for edge cases) are no owner's.
//
// A suite builds its addresses with Net (owner, program, the rest of the address), which
// stops the process when the address leaves the owner's row.
//
// To add a suite with devices: a row (or one per program) on a second octet no row has, named
// as its source file (without the extension; a scene "scene <file>").

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testnet {

enum class Program { Both, Tarrow, Quillet };

struct Row {
    const char* owner;
    Program program;
    int second;
    int thirdFrom = 0;
    int thirdTo = 255;
    // The helper the owner's suite builds its addresses with, where several suites share one
    // (devicefixture.h's Net): Net with this name gives the suite's own row.
    const char* via = nullptr;
};

// clang-format off
inline constexpr Row kRows[] = {
    // The simulator's own suites and the libraries' (one program each, or both alike).
    {"tst_devicehttp", Program::Both, 41},
    {"tst_discovery", Program::Both, 42},
    {"tst_discovery", Program::Both, 43},
    {"tst_devicehttp_sim", Program::Tarrow, 44},
    {"tst_devicehttp_sim", Program::Quillet, 45},
    {"tst_loopbackonly", Program::Both, 47},
    {"tst_wrapperlogin", Program::Both, 48},
    {"tst_nativeprotocol", Program::Both, 61},
    {"tst_remoteupgrade", Program::Both, 62},
    {"tst_onvif", Program::Both, 63},
    {"tst_multiactivate", Program::Both, 64},
    {"tst_devicenative", Program::Both, 65},
    {"tst_hostileinput", Program::Both, 66},
    {"tst_strictdevice", Program::Both, 67},
    {"tst_mixedfarm", Program::Both, 68},
    {"tst_mixedfarm", Program::Both, 69},
    {"onvif_client", Program::Both, 71},
    {"demofarm_test", Program::Both, 212},
    {"fuzzdevice", Program::Both, 77},
    {"tst_hostileanswers", Program::Both, 151},
    {"tst_asynchttp", Program::Both, 163},
    {"tst_noproxy", Program::Both, 52},
    {"tst_widgets", Program::Both, 20, 1, 1},

    // The program's suites, one row per program.
    {"tst_searchsim", Program::Tarrow, 72},
    {"tst_searchsim", Program::Quillet, 73},
    {"tst_extranetsearch_sim", Program::Tarrow, 74},
    {"tst_extranetsearch_sim", Program::Quillet, 75},
    {"tst_verifier", Program::Both, 80, 0, 0},
    {"tst_verifier", Program::Both, 82},
    {"tst_workbook", Program::Both, 81, 0, 0},
    {"tst_requests", Program::Both, 86, 0, 2},
    // The suites of tests/device, through devicefixture.h's Net: one network per program,
    // each suite on third octets of its own.
    {"tst_sessions", Program::Tarrow, 88, 10, 10, "devicefixture"},
    {"tst_sessions", Program::Quillet, 89, 10, 10, "devicefixture"},
    {"tst_operations", Program::Tarrow, 88, 20, 21, "devicefixture"},
    {"tst_operations", Program::Quillet, 89, 20, 21, "devicefixture"},
    {"tst_operations", Program::Tarrow, 88, 40, 49, "devicefixture"},
    {"tst_operations", Program::Quillet, 89, 40, 49, "devicefixture"},
    {"tst_upload", Program::Tarrow, 88, 30, 30, "devicefixture"},
    {"tst_upload", Program::Quillet, 89, 30, 30, "devicefixture"},
    {"tst_maintenance_sim", Program::Tarrow, 88, 70, 70, "devicefixture"},
    {"tst_maintenance_sim", Program::Quillet, 89, 70, 70, "devicefixture"},
    {"tst_channeltasks_sim", Program::Tarrow, 88, 80, 80, "devicefixture"},
    {"tst_channeltasks_sim", Program::Quillet, 89, 80, 80, "devicefixture"},
    {"tst_config_sim", Program::Tarrow, 88, 83, 83, "devicefixture"},
    {"tst_config_sim", Program::Quillet, 89, 83, 83, "devicefixture"},
    {"tst_heldanswers_sim", Program::Tarrow, 88, 90, 91, "devicefixture"},
    {"tst_heldanswers_sim", Program::Quillet, 89, 90, 91, "devicefixture"},
    {"tst_dispatch", Program::Tarrow, 88, 250, 250, "devicefixture"},
    {"tst_dispatch", Program::Quillet, 89, 250, 250, "devicefixture"},
    {"tst_rebootdevice_sim", Program::Tarrow, 100},
    {"tst_rebootdevice_sim", Program::Quillet, 101},
    {"tst_maintenancepages_sim", Program::Tarrow, 102},
    {"tst_maintenancepages_sim", Program::Quillet, 103},
    {"tst_upgradetask", Program::Tarrow, 110},
    {"tst_upgradetask", Program::Quillet, 111},
    {"tst_channelpages_sim", Program::Tarrow, 116},
    {"tst_channelpages_sim", Program::Quillet, 117},
    {"tst_configpages_sim", Program::Tarrow, 118},
    {"tst_configpages_sim", Program::Quillet, 119},
    {"tst_upgradepage_sim", Program::Tarrow, 120},
    {"tst_upgradepage_sim", Program::Quillet, 121},
    {"tst_keyedresults", Program::Both, 124},
    {"tst_pageruns_sim", Program::Tarrow, 132},
    {"tst_pageruns_sim", Program::Quillet, 133},
    {"tst_sessionkinds_sim", Program::Tarrow, 134},
    {"tst_sessionkinds_sim", Program::Quillet, 135},
    {"tst_autoupgrade_sim", Program::Tarrow, 140},
    {"tst_autoupgrade_sim", Program::Quillet, 141},
    {"tst_loginframe_sim", Program::Tarrow, 142},
    {"tst_loginframe_sim", Program::Quillet, 143},
    {"tst_deviceinfoframe_sim", Program::Tarrow, 144},
    {"tst_deviceinfoframe_sim", Program::Quillet, 145},
    {"tst_autoupgradeverified_sim", Program::Tarrow, 146},
    {"tst_autoupgradeverified_sim", Program::Quillet, 147},
    {"tst_loginpanel_hostile_sim", Program::Tarrow, 152},
    {"tst_loginpanel_hostile_sim", Program::Quillet, 153},
    {"tst_onvifdevices_sim", Program::Tarrow, 183},
    {"tst_onvifdevices_sim", Program::Quillet, 184},
    {"tst_runisolation_sim", Program::Tarrow, 185},
    {"tst_runisolation_sim", Program::Quillet, 186},
    {"tst_activationpath_sim", Program::Tarrow, 216},
    {"tst_activationpath_sim", Program::Quillet, 217},

    // The screenshot program's scenes (tools/shots/scenes).
    {"scene autoupgrade", Program::Both, 200},
    {"scene configpages", Program::Both, 201},
    {"scene demo", Program::Both, 202},
    {"scene deviceinfo", Program::Both, 203},
    {"scene filedialogs", Program::Both, 204},
    {"scene login", Program::Both, 205},
    {"scene looks", Program::Both, 206},
    {"scene maintenance", Program::Both, 207},
    {"scene range", Program::Both, 208},
    {"scene reboot", Program::Both, 209},
    {"scene search", Program::Both, 210},
    {"scene upgrade", Program::Both, 211},

    // The benchmarks (bench/).
    {"search_bench", Program::Both, 76},
    {"range_bench", Program::Both, 78},
    {"upload_bench", Program::Both, 87},
    {"autoupgrade_bench", Program::Both, 92},
    {"reboot_bench", Program::Both, 93},
    {"activation_bench", Program::Both, 94},
    {"upgrade_bench", Program::Both, 95},
    {"records_bench", Program::Both, 96},
    {"silent_bench", Program::Both, 97},
    {"steps_bench", Program::Both, 105},
    {"hostile_bench", Program::Both, 98},
    {"hostile_bench", Program::Both, 99},
};
// clang-format on

inline Program ProgramNamed(const char* program)
{
    if (!program)
        return Program::Both;
    if (std::strcmp(program, "tarrow") == 0)
        return Program::Tarrow;
    if (std::strcmp(program, "quillet") == 0)
        return Program::Quillet;
    return Program::Both;
}

inline bool Serves(const Row& row, const char* owner, Program program)
{
    const bool named = std::strcmp(row.owner, owner) == 0 || (row.via && std::strcmp(row.via, owner) == 0);
    return named && (row.program == program || row.program == Program::Both);
}

// The owner's first row for a program (its row for both where it has one for each alike), or
// null.
inline const Row* RowOf(const char* owner, Program program)
{
    for (const Row& row : kRows)
        if (Serves(row, owner, program))
            return &row;
    return nullptr;
}

// "127.<second>.<rest>" in the owner's rows for the program ("tarrow", "quillet", or null for
// a scene's row), on the network of its first row: rest is the address's last two octets, or
// the start of them ("1." for a run of devices, "" for the row's whole network). Stops the
// process when the owner has no row for the program or the address leaves its rows: a suite
// stays on its own addresses. An owner may be a helper that several suites build their
// addresses with (Row::via): its rows are theirs.
inline std::string Net(const char* owner, const char* program, const std::string& rest)
{
    const Program which = ProgramNamed(program);
    const Row* first = RowOf(owner, which);
    if (!first) {
        std::fprintf(stderr, "tests/support/suitenets.h has no network for %s (%s)\n", owner, program ? program : "-");
        std::abort();
    }
    // The third octet the rest gives (-1: none, the whole network).
    int third = -1;
    bool wellFormed = rest.empty();
    if (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string digits = rest.substr(0, dot);
        wellFormed = dot != std::string::npos && !digits.empty() && digits.size() <= 3
                     && digits.find_first_not_of("0123456789") == std::string::npos;
        third = wellFormed ? std::atoi(digits.c_str()) : -1;
    }
    bool inRows = false;
    for (const Row& row : kRows)
        if (wellFormed && Serves(row, owner, which) && row.second == first->second)
            inRows = inRows || (third < 0 ? row.thirdFrom == 0 && row.thirdTo == 255
                                          : third >= row.thirdFrom && third <= row.thirdTo);
    if (!inRows) {
        std::fprintf(stderr, "127.%d.%s is not in the network of %s (tests/support/suitenets.h)\n", first->second,
                     rest.c_str(), owner);
        std::abort();
    }
    return "127." + std::to_string(first->second) + "." + rest;
}

} // namespace testnet
