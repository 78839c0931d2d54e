// devsim: starts simulated devices for trying the tool by hand and for benchmarks.
//
//   devsim --count 500 --base 127.20.0.1 [--discovery-addr 127.0.0.1] [--https]
//          [--ca-file PATH] [--reboot-ms MS] [--control-port PORT] [--config FILE]
//          [--farm N] [--password P] [--search-kind K] [--manufacture M] [--ws-multicast]
//   devsim --make-pack FILE MODEL VERSION [BYTES] [--corrupt]
//
// --count starts N devices alike; --farm starts N devices of several kinds after them, some not
// activated, some with another password, some HTTPS only (devsim::MixedFarm). --password is the
// password of the admin account of the --count devices and of most of the farm (default
// "Admin123"). --search-kind and --manufacture make every device answer the searches of that
// native search kind and manufacturer only (a brand's searches ask for their own).
//
// --make-pack writes a firmware pack the devices of MODEL ("*": every model) take, coming back
// with VERSION, with a body of BYTES (default 262144); with --corrupt its body does not match
// the digest its header announces, so every device refuses it. Nothing else is started.
//
// --config reads a JSON array of devices: {"ip", "model", "software", "name", "user",
// "password", "activated", "https", "web_port", "media_port", "manufacture", "search_kind",
// "onvif", "dev_id", "dev_enc", "https_port", "onvif_path", "mac_scope", "onvif_reboot_needed",
// "onvif_device_type_only", "onvif_wifi_first", "onvif_digest", "onvif_second_port",
// "onvif_matches_together", "onvif_second_path", "onvif_port", "onvif_digest_all",
// "onvif_untrusted_https", "onvif_endpoint_ref"} (the ONVIF options of devsim.h's DeviceSetup).
// Each device serves its HTTP interface and the ONVIF device service ("/onvif/device_service",
// or its "onvif_path"; over HTTPS on the HTTPS port when it serves HTTPS) on its web port, the
// native protocol on its media port (default 9000), and answers discovery, WS-Discovery and
// sealed commands (activation, network changes) on its own address.
// --ws-multicast: WS-Discovery probes to 239.255.255.250:3702 on the loopback interface reach
// the devices too, and the ONVIF devices send their Hello there when they start, come back from
// a restart or move, and their Bye when devsim ends. Only inside a network namespace that holds nothing but loopback (for
// example `unshare -n`); elsewhere devsim refuses it and exits.
// The control interface listens on the discovery address (default port 47020), one request per
// connection, answers in JSON:
//   GET  /devices                               the device addresses
//   POST /fault?ip=IP&kind=NAME[&path=P][&count=N][&value=V]   kinds as in devsim.h, e.g. http500;
//        paths as in devsim.h: "/API/...", "/onvif/device_service", "native/<op>", "command/<op>"
//   POST /clear-faults?ip=IP     POST /reboot?ip=IP
//   GET  /log[?ip=IP]                           the request log (secrets masked)
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "devsim.h"
#include "netpolicy.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

std::map<std::string, std::string> Query(const std::string& target)
{
    std::map<std::string, std::string> out;
    const size_t q = target.find('?');
    if (q == std::string::npos)
        return out;
    std::istringstream in(target.substr(q + 1));
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return out;
}

bool FaultKind(const std::string& name, devsim::Fault* kind)
{
    static const std::map<std::string, devsim::Fault> kinds{
        {"refuse-login", devsim::Fault::RefuseLogin}, {"timeout", devsim::Fault::Timeout},
        {"close", devsim::Fault::Close}, {"malformed-json", devsim::Fault::MalformedJson},
        {"http500", devsim::Fault::Http500}, {"wrong-content-type", devsim::Fault::WrongContentType},
        {"slow", devsim::Fault::Slow}, {"close-mid-upload", devsim::Fault::CloseMidUpload},
        {"old-version", devsim::Fault::ComeBackOldVersion}, {"never-come-back", devsim::Fault::NeverComeBack},
        {"silent-discovery", devsim::Fault::SilentDiscovery}, {"malformed-discovery", devsim::Fault::MalformedDiscovery},
        {"refuse-start", devsim::Fault::RefuseStart}, {"refuse-command", devsim::Fault::RefuseCommand},
        {"flash-error", devsim::Fault::FlashError}, {"gzip-bomb", devsim::Fault::GzipBomb},
        {"empty-success", devsim::Fault::EmptySuccess}, {"digest-stale", devsim::Fault::DigestStale},
        {"huge-channel-count", devsim::Fault::HugeChannelCount}, {"huge-iterations", devsim::Fault::HugeIterations},
        {"slow-drip", devsim::Fault::SlowDrip}, {"endless-body", devsim::Fault::EndlessBody},
        {"endless-headers", devsim::Fault::EndlessHeaders}, {"drip", devsim::Fault::Drip},
        {"large-reply", devsim::Fault::LargeReply},
        {"announcement-flood", devsim::Fault::AnnouncementFlood}, {"endless-header-line", devsim::Fault::EndlessHeaderLine},
        {"probe-match-flood", devsim::Fault::ProbeMatchFlood}, {"probe-match-crowd", devsim::Fault::ProbeMatchCrowd},
        {"probe-match-heavy-crowd", devsim::Fault::ProbeMatchHeavyCrowd}};
    auto it = kinds.find(name);
    if (it == kinds.end())
        return false;
    *kind = it->second;
    return true;
}

std::string Control(devsim::Simulator& sim, const std::string& method, const std::string& target)
{
    Json::Value out(Json::objectValue);
    const std::string path = target.substr(0, target.find('?'));
    auto q = Query(target);
    if (method == "GET" && path == "/devices") {
        Json::Value list(Json::arrayValue);
        for (const auto& ip : sim.devices())
            list.append(ip);
        out["devices"] = list;
    } else if (method == "POST" && path == "/fault") {
        devsim::FaultRule rule{devsim::Fault::Close};
        if (!FaultKind(q["kind"], &rule.kind))
            return "{\"result\":\"unknown_fault\"}";
        rule.path = q["path"];
        rule.count = q.count("count") ? std::atoi(q["count"].c_str()) : -1;
        rule.value = std::atoi(q["value"].c_str());
        sim.addFault(q["ip"], rule);
    } else if (method == "POST" && path == "/clear-faults") {
        sim.clearFaults(q["ip"]);
    } else if (method == "POST" && path == "/reboot") {
        sim.reboot(q["ip"]);
    } else if (method == "GET" && path == "/log") {
        Json::Value list(Json::arrayValue);
        for (const auto& e : sim.log(q["ip"])) {
            Json::Value v(Json::objectValue);
            v["device"] = e.device;
            v["method"] = e.method;
            v["path"] = e.path;
            v["status"] = e.status;
            v["body"] = e.body;
            v["session_valid"] = e.sessionValid;
            list.append(v);
        }
        out["log"] = list;
    } else {
        return "{\"result\":\"not_found\"}";
    }
    out["result"] = "success";
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, out);
}

void ServeControl(devsim::Simulator& sim, const std::string& address, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "devsim: control port %s:%d unavailable\n", address.c_str(), port);
        ::close(fd);
        while (!g_stop)
            ::pause();
        return;
    }
    std::printf("devsim: control on http://%s:%d\n", address.c_str(), port);
    std::fflush(stdout);
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            continue;
        std::string request;
        char buf[4096];
        pollfd cp{c, POLLIN, 0};
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && ::poll(&cp, 1, 2000) > 0) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, size_t(n));
        }
        std::istringstream line(request);
        std::string method, target;
        line >> method >> target;
        const std::string body = Control(sim, method, target);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    }
    ::close(fd);
}

// `--make-pack FILE MODEL VERSION [BYTES] [--corrupt]`: writes the pack, returns the exit code.
int MakePack(int argc, char** argv)
{
    std::vector<std::string> args(argv + 2, argv + argc);
    bool corrupt = false;
    for (auto it = args.begin(); it != args.end();) {
        if (*it == "--corrupt") {
            corrupt = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    long long bytes = 262144;
    if (args.size() == 4) {
        char* end = nullptr;
        bytes = std::strtoll(args[3].c_str(), &end, 10);
        if (!end || *end || bytes < 1 || bytes > (1LL << 30))
            args.clear(); // the usage below
    }
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: devsim --make-pack FILE MODEL VERSION [BYTES] [--corrupt]\n");
        return 2;
    }
    std::string pack = devsim::MakeFirmwarePack(args[1], args[2], size_t(bytes));
    if (corrupt)
        pack.back() = char(pack.back() ^ 0x5a); // the body no longer matches its digest
    std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
    out.write(pack.data(), std::streamsize(pack.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "devsim: %s cannot be written\n", args[0].c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--make-pack")
        return MakePack(argc, argv);
    int count = 0, farm = 0, rebootMs = -1, controlPort = 47020;
    std::string base = "127.20.0.1", configFile, password;
    devsim::Options options;
    devsim::FarmSearch search;
    bool https = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--count") count = std::atoi(next().c_str());
        else if (a == "--base") base = next();
        else if (a == "--discovery-addr") options.discoveryAddress = next();
        else if (a == "--ca-file") options.caFile = next();
        else if (a == "--https") https = true;
        else if (a == "--reboot-ms") rebootMs = std::atoi(next().c_str());
        else if (a == "--control-port") controlPort = std::atoi(next().c_str());
        else if (a == "--config") configFile = next();
        else if (a == "--farm") farm = std::atoi(next().c_str());
        else if (a == "--password") password = next();
        else if (a == "--ws-multicast") options.wsMulticast = true;
        else if (a == "--search-kind") search.searchKind = std::atoi(next().c_str());
        else if (a == "--manufacture") search.manufacture = next();
        else {
            std::fprintf(stderr, "usage: devsim --count N [--base IP] [--discovery-addr IP] [--https] [--ca-file PATH]\n"
                                 "              [--reboot-ms MS] [--control-port PORT] [--config FILE]\n"
                                 "              [--farm N] [--password P] [--search-kind K] [--manufacture M]\n"
                                 "              [--ws-multicast]\n"
                                 "       devsim --make-pack FILE MODEL VERSION [BYTES] [--corrupt]\n");
            return 2;
        }
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    const auto start = std::chrono::steady_clock::now();
    devsim::Simulator sim(options);
    if (options.wsMulticast && !sim.wsMulticastJoined())
        return 2; // said why on stderr
    if (search.searchKind < 0 || search.searchKind > 255) {
        std::fprintf(stderr, "devsim: --search-kind takes 0 to 255\n");
        return 2;
    }
    devsim::DeviceSetup templ;
    templ.https = https;
    templ.searchKind = search.searchKind;
    if (!search.manufacture.empty())
        templ.manufacture = search.manufacture;
    if (rebootMs >= 0)
        templ.rebootMs = rebootMs;
    if (!password.empty())
        templ.users.front().password = password;
    int started = 0;
    std::string farmBase = base;
    if (count > 0) {
        const std::vector<std::string> ips = sim.addDevices(count, base, templ);
        started += int(ips.size());
        // The farm follows the alike devices.
        if (auto last = ips.empty() ? std::nullopt : tqsdk::ParseIpv4(ips.back()))
            farmBase = tqsdk::FormatIpv4(*last + 1);
    }
    if (farm > 0) {
        devsim::RaiseFileLimit(farm + count);
        for (devsim::DeviceSetup& s :
             devsim::MixedFarm(farm, farmBase, templ.users.front().password, "Other999x", search)) {
            if (rebootMs >= 0)
                s.rebootMs = rebootMs;
            started += sim.addDevice(s).empty() ? 0 : 1;
        }
    }
    if (!configFile.empty()) {
        std::ifstream in(configFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        auto list = in ? devsim::ReadDeviceList(text.str(), templ, &why) : std::nullopt;
        if (!list) {
            std::fprintf(stderr, "devsim: %s: %s\n", configFile.c_str(), in ? why.c_str() : "cannot be read");
            return 2;
        }
        for (const auto& s : *list)
            started += sim.addDevice(s).empty() ? 0 : 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("devsim: %d devices up in %.0f ms; discovery on %s\n", started, ms, sim.discoveryAddress().c_str());
    std::fflush(stdout);
    ServeControl(sim, sim.discoveryAddress(), controlPort);
    return 0;
}
