/*
 * Looks up the protocol choices and language menu for a company id, and the display-name number,
 * layout direction and Qt translation file for a language file name. Each lookup walks a constant
 * table from the top, takes the first row that lists the key and falls back to a default when none
 * does. The file names in the language menus are the keys of the name and Qt file tables, so a
 * name must be spelled alike in all of them. LanguageSetFor also reads the installed program's
 * traits, so InstallProgram has to come before it.
 */
#include "core/brandtables.h"

#include "core/program.h"

#include <algorithm>

namespace {

// The result points into the vector passed in, which must outlive its use; the tables here are
// function statics and last until the process exits. If an id stood in two rows the earlier one
// would win, so a new row must not reuse an id.
template <typename Row>
const Row* FindCompanyRow(const std::vector<Row>& rows, int companyId)
{
    for (const Row& row : rows) {
        if (std::find(row.companies.begin(), row.companies.end(), companyId) != row.companies.end())
            return &row;
    }
    return nullptr;
}

// Compares whole names, case included: "GER.xml" finds its row, while "ger.xml" gives null and so
// the caller's fallback.
template <typename Row>
const Row* FindFileRow(const std::vector<Row>& rows, const QString& file)
{
    for (const Row& row : rows) {
        if (row.files.contains(file))
            return &row;
    }
    return nullptr;
}

struct ProtocolRow {
    std::vector<int> companies;
    ProtocolProfile profile;
};

// A lasting object, since ProtocolProfileFor returns a reference to it.
const ProtocolProfile kDefaultProtocols{{0, 1}, 0, -1};

const std::vector<ProtocolRow>& ProtocolRows()
{
    // A row reads company ids, then offered protocols, current protocol and search menu position.
    // Company 20 is offered protocol 1 alone and starts on it; company 42 has the one row that
    // sets a menu position.
    static const std::vector<ProtocolRow> rows{
        {{6, 11, 15, 29, 50}, {{0, 1}, 1, -1}},
        {{20, 22}, {{1}, 1, -1}},
        {{42}, {{0, 1}, 0, 0}},
        {{47}, {{0}, 0, -1}},
    };
    return rows;
}

struct LanguageRow {
    std::vector<int> companies;
    LanguageSet set;
};

LanguageSet DefaultLanguageSet() { return {{"ENU.xml"}, {}, {}}; }

// The brands whose language menu is the program's own (VariantTraits::programLanguageMenu)
// where the program has one; they are not in LanguageRows.
const std::vector<int> kProgramMenuBrands{67};

const std::vector<LanguageRow>& LanguageRows()
{
    // A set reads files, password key, second password key. The order of the files counts: company
    // 0 gets ENU.xml before CHS.xml, company 13 the reverse. Company 33 fills the second key and
    // leaves the first empty.
    static const std::vector<LanguageRow> rows{
        {{0, 47, 49, 59}, {{"ENU.xml", "CHS.xml"}, {}, {}}},
        {{1}, {{"CHT.xml"}, {}, {}}},
        {{2}, {{"GER.xml"}, {}, {}}},
        {{4}, {{"RUS_N20.xml", "ENU.xml"}, "company4", {}}},
        {{5}, {{"RUS_N18.xml", "ENU.xml"}, {}, {}}},
        {{6}, {{"RUS_N16.xml", "ENU.xml"}, {}, {}}},
        {{7}, {{"ENU_N06.xml"}, {}, {}}},
        {{8}, {{"ENU_N08.xml"}, "company8", {}}},
        {{10}, {{"ENU_N04.xml"}, {}, {}}},
        {{11}, {{"RUS_N15.xml", "ENU.xml"}, {}, {}}},
        {{12}, {{"ENU_N07.xml"}, {}, {}}},
        {{13, 22, 36}, {{"CHS.xml", "ENU.xml"}, {}, {}}},
        {{14}, {{"ENU_N03.xml"}, {}, {}}},
        {{15}, {{"RUS_N17.xml"}, {}, {}}},
        {{16}, {{"ENU_N02.xml"}, {}, {}}},
        {{17}, {{"ENU_N05.xml"}, {}, {}}},
        {{18}, {{"KOR_N24.xml", "ENU.xml"}, {}, {}}},
        {{19}, {{"KR_N26.xml"}, {}, {}}},
        {{20, 37, 38, 39}, {{"ENU_N09.xml", "KOR_N09.xml", "JAPAN_N09.xml"}, {}, {}}},
        {{23}, {{"TUR_N27.xml"}, {}, {}}},
        {{29}, {{"RUS_N19.xml", "ENU.xml"}, {}, {}}},
        {{30}, {{"CHS.xml"}, {}, {}}},
        {{32}, {{"RUS_N21.xml"}, {}, {}}},
        {{33}, {{"ENU.xml"}, {}, "company33Extra"}},
        {{34}, {{"ENU_N10.xml", "KOR_N10.xml"}, {}, {}}},
        {{35}, {{"PORT_KASSOMBRA.xml", "ENU_KASSOMBRA.xml"}, {}, {}}},
        {{40}, {{"ENU.xml"}, "company40", {}}},
        {{42}, {{"KOR_N09.xml", "ENU_N09.xml"}, {}, {}}},
        {{45}, {{"PORT_GRUM.xml"}, {}, {}}},
        {{50}, {{"RUS_N22.xml", "ENU.xml"}, {}, {}}},
        {{53}, {{"ENU_N11.xml", "KOR_N11.xml", "CHS.xml"}, {}, {}}},
        {{54}, {{"ENU.xml", "FRENCH_VYX.xml", "ITALIAN_VYX.xml"}, {}, {}}},
        {{55}, {{"RUS_N12.xml", "ENU_N12.xml"}, {}, {}}},
        {{56}, {{"RUS_N23.xml", "ENU.xml"}, {}, {}}},
        {{57}, {{"ENU_N13.xml"}, {}, {}}},
        {{60}, {{"ENU_N14.xml"}, {}, {}}},
        {{61}, {{"GER_N01.xml", "ENU.xml"}, {}, {}}},
        {{62}, {{"POLISH.xml"}, {}, {}}},
        {{63}, {{"PERSION_N28.xml", "ENU.xml", "CHS.xml"}, {}, {}}},
        {{64}, {{"PERSION_N29.xml", "ENU.xml", "CHS.xml"}, {}, {}}},
        {{65}, {{"SWE.xml", "ENU.xml", "CHS.xml"}, {}, {}}},
    };
    return rows;
}

// The language of a file: the text number of its name in the language menu and the
// direction its script is written in, which the window's layout follows.
struct NameRow {
    QStringList files;
    int textId;
    // Rows may leave this out and are then left to right; the PERSION row is the one that sets it.
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// The ENU files have no row in NameRows and get their number from here.
constexpr int kDefaultLanguageNameId = 89;

const std::vector<NameRow>& NameRows()
{
    static const std::vector<NameRow> rows{
        {{"GER.xml", "GER_N01.xml"}, 90},
        {{"RUS_N15.xml", "RUS_N16.xml", "RUS_N17.xml", "RUS_N18.xml", "RUS_N19.xml", "RUS_N20.xml",
          "RUS_N21.xml", "RUS_N22.xml", "RUS_N12.xml", "RUS_N23.xml"},
         91},
        {{"CHT.xml"}, 92},
        {{"CHS.xml"}, 93},
        {{"KOR_N24.xml", "KOR_N25.xml", "KR_N26.xml", "KOR_N09.xml", "KOR_N10.xml", "KOR_N11.xml"}, 94},
        {{"TUR_N27.xml"}, 135},
        {{"JAPAN_N09.xml"}, 157},
        {{"PORT_KASSOMBRA.xml", "PORT_GRUM.xml"}, 170},
        {{"FRENCH_VYX.xml"}, 286},
        {{"ITALIAN_VYX.xml"}, 287},
        {{"POLISH.xml"}, 309},
        {{"PERSION_N28.xml", "PERSION_N29.xml"}, 310, Qt::RightToLeft},
        {{"SWE.xml"}, 311},
    };
    return rows;
}

struct QtFileRow {
    QStringList files;
    QString qtFile;
};

const QString kDefaultQtFile = QStringLiteral("/qt_en.qm");

const std::vector<QtFileRow>& QtFileRows()
{
    // A file may have a name row and none here: TUR_N27.xml has name number 135 but takes
    // kDefaultQtFile.
    static const std::vector<QtFileRow> rows{
        {{"CHS.xml"}, "/qt_zh_CN.qm"},
        {{"CHT.xml"}, "/qt_zh_TW.qm"},
        {{"GER.xml"}, "/qt_de.qm"},
        {{"RUS_N15.xml", "RUS_N16.xml", "RUS_N18.xml", "RUS_N17.xml", "RUS_N19.xml", "RUS_N20.xml",
          "RUS_N21.xml", "RUS_N22.xml", "RUS_N12.xml", "RUS_N23.xml"},
         "/qt_ru.qm"},
        {{"KOR_N24.xml", "KOR_N25.xml", "KR_N26.xml", "KOR_N09.xml", "KOR_N10.xml"}, "/qt_ko.qm"},
        {{"JAPAN_N09.xml"}, "/qt_ja.qm"},
        {{"FRENCH_VYX.xml"}, "/qt_fr.qm"},
        {{"ITALIAN_VYX.xml"}, "/qt_it.qm"},
    };
    return rows;
}

} // namespace

const ProtocolProfile& ProtocolProfileFor(int companyId)
{
    const ProtocolRow* row = FindCompanyRow(ProtocolRows(), companyId);
    return row ? row->profile : kDefaultProtocols;
}

LanguageSet LanguageSetFor(int companyId)
{
    const QStringList& programMenu = CurrentProgram().traits.programLanguageMenu;
    const bool takesProgramMenu =
        std::find(kProgramMenuBrands.begin(), kProgramMenuBrands.end(), companyId) != kProgramMenuBrands.end();
    // The program's menu goes before the table and carries no password keys. With an empty program
    // menu, company 67 falls through, finds no row and ends with ENU.xml alone.
    if (takesProgramMenu && !programMenu.isEmpty())
        return {programMenu, {}, {}};
    const LanguageRow* row = FindCompanyRow(LanguageRows(), companyId);
    // Returned by value, so a caller's changes do not reach the table.
    return row ? row->set : DefaultLanguageSet();
}

int LanguageNameTextId(const QString& languageFile)
{
    const NameRow* row = FindFileRow(NameRows(), languageFile);
    return row ? row->textId : kDefaultLanguageNameId;
}

Qt::LayoutDirection LanguageLayoutDirection(const QString& languageFile)
{
    const NameRow* row = FindFileRow(NameRows(), languageFile);
    return row ? row->direction : Qt::LeftToRight;
}

QString QtTranslationFileFor(const QString& languageFile)
{
    const QtFileRow* row = FindFileRow(QtFileRows(), languageFile);
    return row ? row->qtFile : kDefaultQtFile;
}
