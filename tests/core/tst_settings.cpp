/*
 * Runs the application settings against files on disk and checks what a restart would find. Most
 * tests put a config.xml into a testenv::Sandbox, read it into a fresh ZQAppSetting through
 * Loaded(), change something, and then compare the file's bytes or load again. The sandbox has to
 * be filled before Loaded(), because Load takes its values from the files at that moment.
 * PatchSettingsText, which edits the settings text, is also tested alone on byte arrays. Brand and
 * language expectations come from two tab-separated fixtures. The language texts sit in one table
 * shared by the process, which is why several tests free it at their end.
 */
#include "core/appsetting.h"
#include "core/brandtables.h"
#include "core/configcipher.h"
#include "core/languagetable.h"
#include "core/settingsfile.h"
#include "core/shippeddefaults.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

// Records the notices it receives, together with every other recorder, in arrival order.
class Recorder : public QObject {
public:
    // The list is borrowed, so it has to be declared before the recorders that write to it. The id
    // tells their entries apart: {2, 1017} means that recorder 2 received event type 1017.
    Recorder(int id, QList<QPair<int, int>>* log) : id_(id), log_(log) {}
    bool event(QEvent* e) override
    {
        // Qt's own events have types below QEvent::User, which is 1000. Logging them as well would
        // upset the exact comparisons of the log, so only application notices such as 1005 or 1017
        // are kept.
        if (e->type() >= QEvent::User)
            log_->append({id_, int(e->type())});
        return QObject::event(e);
    }

private:
    int id_;
    QList<QPair<int, int>>* log_;
};

// The two File entries are fixed: ENU.xml is entry 0 and CHS.xml is entry 1, so cursel="1" means
// CHS.xml. Attributes are passed as whole text, so that a case can change the quoting or leave one
// out, as id="x" does. The order of Company, extra, Version and Protocol matters: a password is
// read only after Company, and a new one is inserted between Version and Protocol.
QByteArray Config(const QByteArray& company, const QByteArray& languageAttrs = "cursel=\"0\"",
                  const QByteArray& protocolAttrs = "curpro=\"0\"", const QByteArray& extra = "")
{
    return "<?xml version=\"1.0\"?>\n<Config>\n    <Language " + languageAttrs
           + ">\n        <File name=\"ENU.xml\"/>\n        <File name=\"CHS.xml\"/>\n    </Language>\n"
             "    <Company>" + company + "</Company>\n" + extra + "    <Version>V9</Version>\n    <Protocol "
           + protocolAttrs + "/>\n</Config>\n";
}

// languageList holds indexes into languageFiles, with -1 for a brand's file that config.xml does
// not list. With the files ENU.xml and CHS.xml, the list {1, -1} gives "CHS.xml" and "-1", so an
// unlisted file shows up in the comparison instead of being read out of range.
QStringList Names(const ZQAppSetting& s)
{
    QStringList names;
    for (int index : s.languageList)
        names << (index >= 0 ? s.languageFiles.at(index) : QStringLiteral("-1"));
    return names;
}

// Empty parts are skipped because toInt turns an empty string into 0: an empty column must give an
// empty list, not {0}. "0,1" gives {0, 1}. A part that is not a number also becomes 0 without
// notice.
std::vector<int> Ints(const QString& csv)
{
    std::vector<int> v;
    for (const QString& part : csv.split(',', Qt::SkipEmptyParts))
        v.push_back(part.toInt());
    return v;
}

// Each call builds a new object that knows only what the files say, so a call after a change
// stands for a restart. It bypasses GetInstance, whose object would carry values from one test to
// the next. The result is a pointer because a QObject cannot be copied or moved.
std::unique_ptr<ZQAppSetting> Loaded()
{
    auto s = std::make_unique<ZQAppSetting>();
    s->Load();
    return s;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Every company id from -1 to 70 against the independently written fixture.
    void brandProfiles_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("protocols");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("extraPassword");
        const QList<QByteArray> lines = testenv::ReadFile(testenv::TestDataDir() + "/brand_profiles.tsv").split('\n');
        int rows = 0;
        for (const QByteArray& line : lines) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // The fields are company, protocols, current protocol, languages, password and extra
            // password, then optionally a build variant. A "-" in the sixth field stands for no
            // extra password and becomes a null QString.
            const QList<QByteArray> f = line.split('\t');
            QVERIFY(f.size() >= 6);
            // A line with a seventh field counts only in the build of that variant, so a company
            // may have one line for each variant. Lines without the field count in all builds.
            if (f.size() > 6 && f[6] != TQ_TEST_VARIANT)
                continue;
            QTest::addRow("company %s", f[0].constData())
                << f[0].toInt() << QString(f[1]) << f[2].toInt() << QString(f[3]).split(',')
                << QString(f[4]) << (f[5] == "-" ? QString() : QString(f[5]));
            ++rows;
        }
        // The ids -1 to 70 make 72 rows. The count fails when a line is lost, when a variant
        // filter lets two lines through for one company, or when the fixture could not be read and
        // gave no rows at all.
        QCOMPARE(rows, 72);
    }
    void brandProfiles()
    {
        QFETCH(int, company);
        QFETCH(QString, protocols);
        QFETCH(int, current);
        QFETCH(QStringList, languages);
        QFETCH(QString, password);
        QFETCH(QString, extraPassword);

        // config.xml lists every language file that any brand names, so that the
        // language set can be read back by name.
        static const QStringList allFiles = [] {
            // Several lines may name the same file, so a set removes the repeats, and sorting
            // gives the entries a fixed order, which a QSet does not have. Lines of all variants
            // are used, which can only add names to the list. Being the start value of a static,
            // this runs once for all rows.
            QSet<QString> names;
            for (const QByteArray& line : testenv::ReadFile(testenv::TestDataDir() + "/brand_profiles.tsv").split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() > 3 && !line.startsWith('#'))
                    for (const QByteArray& n : f[3].split(','))
                        names.insert(QString(n));
            }
            QStringList sorted = names.values();
            sorted.sort();
            return sorted;
        }();
        // The text has neither cursel nor a Protocol element, so nothing in the file overrides the
        // brand, and the values checked below are the brand's own defaults.
        QByteArray xml = "<Config><Language>";
        for (const QString& f : allFiles)
            xml += "<File name=\"" + f.toLatin1() + "\"/>";
        xml += "</Language><Company>" + QByteArray::number(company) + "</Company><Version>1</Version></Config>";

        testenv::Sandbox sandbox;
        sandbox.setSettingsConfig(xml);
        auto s = Loaded();
        QCOMPARE(s->companyId.load(), company);
        QCOMPARE(s->protocolList, Ints(protocols));
        QCOMPARE(s->curProtocol.load(), current);
        QCOMPARE(s->searchMenuPos, 0);
        // Names goes through the indexes into the file's entries, while languageSetFiles holds the
        // brand's names directly. As config.xml lists every name here, both must give the same
        // list, and a "-1" would mean that an entry was not found.
        QCOMPARE(Names(*s), languages);
        QCOMPARE(s->languageSetFiles, languages);
        QCOMPARE(s->defaultPassword, password);
        QCOMPARE(s->extraPassword, extraPassword);
        QCOMPARE(s->defaultUser, QString("admin"));
        QCOMPARE(s->CurrentLanguageFile(), languages.first());
    }

    void languageNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("textId");
        QTest::addColumn<QString>("qtFile");
        QTest::addColumn<bool>("rightToLeft");
        for (const QByteArray& line : testenv::ReadFile(testenv::TestDataDir() + "/language_names.tsv").split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> f = line.split('\t');
            QVERIFY(f.size() >= 4);
            // Only the exact text "rtl" in the fourth field expects a right-to-left layout;
            // anything else expects left-to-right.
            QTest::newRow(f[0].constData()) << QString(f[0]) << f[1].toInt() << QString(f[2]) << (f[3] == "rtl");
        }
    }
    // The three functions take nothing but the file name, so this test needs neither a sandbox nor
    // loaded settings.
    void languageNames()
    {
        QFETCH(QString, file);
        QFETCH(int, textId);
        QFETCH(QString, qtFile);
        QFETCH(bool, rightToLeft);
        QCOMPARE(LanguageNameTextId(file), textId);
        QCOMPARE(QtTranslationFileFor(file), qtFile);
        QCOMPARE(LanguageLayoutDirection(file), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }

    void loading_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("searchMenu");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("qtFile");
        QTest::addColumn<QString>("password");

        QTest::newRow("company 47 without cursel: protocol 0, English first")
            << Config("47", "id=\"x\"") << 47 << 0 << 0 << "ENU.xml" << "/qt_en.qm" << "qorbe";
        QTest::newRow("cursel selects the Chinese entry")
            << Config("0", "cursel=\"1\"") << 0 << 0 << 0 << "CHS.xml" << "/qt_zh_CN.qm" << "qorbe";
        // The file has entries 0 and 1 only, so 7 selects nothing and the position stays at 0.
        QTest::newRow("cursel naming no entry of the set leaves the first")
            << Config("0", "cursel=\"7\"") << 0 << 0 << 0 << "ENU.xml" << "/qt_en.qm" << "qorbe";
        // curpro is a protocol value that has to be in the brand's list. Company 20 offers only 1,
        // so the 0 in the file is dropped. ENU_N09.xml is not among the two listed files and is
        // current all the same, because the name comes from the brand.
        QTest::newRow("company 20: curpro 0 is not offered, 1 stays")
            << Config("20", "cursel=\"0\"", "curpro=\"0\"") << 20 << 1 << 0 << "ENU_N09.xml" << "/qt_en.qm" << "qorbe";
        QTest::newRow("company 6: curpro 0 overrides the brand's 1")
            << Config("6", "cursel=\"0\"", "curpro=\"0\"") << 6 << 0 << 0 << "ENU.xml" << "/qt_en.qm" << "qorbe";
        // Entry 1 is CHS.xml, which company 6 does not offer, so the brand's own first language is
        // taken. In the row above, entry 0 is ENU.xml, which it does offer, and that one is
        // selected although it is not the brand's first.
        QTest::newRow("cursel is a file entry: the brand's first file is not listed")
            << Config("6", "cursel=\"1\"") << 6 << 0 << 0 << "RUS_N16.xml" << "/qt_ru.qm" << "qorbe";
        // The menu position is not the protocol value, though both are 1 here: company 20 above
        // has protocol 1 at position 0.
        QTest::newRow("company 42: curpro 1 sets protocol and search menu")
            << Config("42", "cursel=\"0\"", "curpro=\"1\"") << 42 << 1 << 1 << "KOR_N09.xml" << "/qt_ko.qm" << "qorbe";
        // The brand's own protocol is 1, so the 0 expected here shows that an unknown text counts
        // as a choice of 0 and is not skipped.
        QTest::newRow("curpro other than 1 reads as 0")
            << Config("6", "cursel=\"0\"", "curpro=\"yes\"") << 6 << 0 << 0 << "ENU.xml" << "/qt_en.qm" << "qorbe";
        QTest::newRow("non-numeric company reads as 0")
            << Config("acme") << 0 << 0 << 0 << "ENU.xml" << "/qt_en.qm" << "qorbe";
        // The wrong end tag comes after Company, so company and cursel have been read by then.
        // Rejecting the whole file would give company 0 and ENU.xml instead.
        QTest::newRow("malformed XML: what came before counts")
            << QByteArray("<Config><Language cursel=\"1\"><File name=\"ENU.xml\"/><File name=\"CHS.xml\"/></Language>"
                          "<Company>47</Company><Version>V1</Broken>")
            << 47 << 0 << 0 << "CHS.xml" << "/qt_zh_CN.qm" << "qorbe";
        // The element is in the place where company 65 would read it, after Company. For company 4
        // the password from the brand's profile must stay.
        QTest::newRow("a Password element for another company is ignored")
            << Config("4", "cursel=\"0\"", "curpro=\"0\"", "    <Password>00</Password>\n")
            << 4 << 0 << 0 << "ENU.xml" << "/qt_en.qm" << "90516273";
    }
    // The channel names' encoding: UTF-8 unless config.xml names another.
    void channelNameEncoding_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("absent") << QByteArray() << QByteArray("UTF-8");
        // The spaces around the name are part of the case: the value must come out trimmed.
        QTest::newRow("named") << QByteArray("    <ChannelNameEncoding> GB18030 </ChannelNameEncoding>\n")
                               << QByteArray("GB18030");
        // An element without text counts as an absent one, so the encoding does not end up empty.
        QTest::newRow("empty") << QByteArray("    <ChannelNameEncoding/>\n") << QByteArray("UTF-8");
    }
    void channelNameEncoding()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, encoding);
        testenv::Sandbox sandbox;
        sandbox.setSettingsConfig(Config("0", "cursel=\"0\"", "curpro=\"0\"", extra));
        QCOMPARE(Loaded()->channelNameEncoding, encoding);
    }

    void loading()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, searchMenu);
        QFETCH(QString, language);
        QFETCH(QString, qtFile);
        QFETCH(QString, password);

        testenv::Sandbox sandbox;
        sandbox.setSettingsConfig(xml);
        auto s = Loaded();
        QCOMPARE(s->companyId.load(), company);
        QCOMPARE(s->curProtocol.load(), protocol);
        QCOMPARE(s->searchMenuPos, searchMenu);
        QCOMPARE(s->CurrentLanguageFile(), language);
        QCOMPARE(s->qtTranslatorFile, qtFile);
        QCOMPARE(s->defaultPassword, password);
    }

    void company65PasswordIsReadOnlyAfterCompany()
    {
        testenv::Sandbox sandbox;
        // The file holds the encrypted password as hexadecimal digits. They are written in upper
        // case here, while the program itself saves lower case, so the reader has to accept both.
        const QString hex = QString::fromLatin1(ConfigCipher::GetInstance()->Encrypt("s3cret").toHex());
        const QByteArray element = "    <Password>" + hex.toUpper().toLatin1() + "</Password>\n";

        sandbox.setSettingsConfig(Config("65", "cursel=\"0\"", "curpro=\"0\"", element));
        QCOMPARE(Loaded()->defaultPassword, QString("s3cret"));

        // The same element before "Company" is not the brand's password.
        QByteArray before = Config("65");
        // Config puts Language ahead of Company, so the reader meets this Password while the
        // company is still unknown. QByteArray::replace changes each match, but "</Language" does
        // not contain "<Language", so the element goes in once.
        before.replace("<Language", element + "<Language");
        sandbox.setSettingsConfig(before);
        auto s = Loaded();
        QCOMPARE(s->defaultPassword, QString("qorbe"));
        QVERIFY(s->passwordHex.isEmpty());
    }

    void firstStartCopiesTheShippedFile()
    {
        testenv::Sandbox sandbox;
        const QByteArray shipped = Config("47", "cursel=\"1\"");
        sandbox.setShippedConfig(shipped);
        // Without this check the test could pass on a file that the sandbox had already made, and
        // the copying would not be exercised.
        QVERIFY(!QFile::exists(sandbox.settingsFile()));

        auto s = Loaded();
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), shipped);
        // The mask 0x7777 takes in the owner, user, group and other bits, so any right for group
        // or others makes the comparison fail. Qt reports the rights of the owner and of the
        // current user separately on Unix, so a file of mode 0600 appears as 0x6600.
        QCOMPARE(QFileInfo(sandbox.settingsFile()).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(s->companyId.load(), 47);
        QCOMPARE(s->CurrentLanguageFile(), QString("CHS.xml"));

        // A later start keeps the user's file.
        sandbox.setShippedConfig(Config("0"));
        // The shipped file now says 0, so reading 47 means that the settings file was used and not
        // copied over again.
        QCOMPARE(Loaded()->companyId.load(), 47);
    }

    void withoutAnyFileTheDefaultProfileApplies()
    {
        testenv::Sandbox sandbox;
        // This is the shipped file. Without it Load has nothing to copy and nothing to read.
        QFile::remove(sandbox.programDir() + "/config.xml");
        auto s = Loaded();
        QCOMPARE(s->companyId.load(), 0);
        QCOMPARE(s->protocolList, (std::vector<int>{0, 1}));
        // Both languages of the default brand are -1 because no file lists them.
        // CurrentLanguageFile still names ENU.xml, so it must not depend on an index into
        // languageFiles.
        QCOMPARE(s->languageList, (std::vector<int>{-1, -1}));
        QCOMPARE(s->CurrentLanguageFile(), QString("ENU.xml"));
    }

    void patching_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("passwordHex");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("language and protocol between their quotes")
            << QByteArray("<a cursel=\"0\"/><b curpro=\"0\"/>") << 1 << 1 << QString()
            << QByteArray("<a cursel=\"1\"/><b curpro=\"1\"/>");
        // Going from 10 to 9 makes the text one byte shorter before the second edit. A position
        // for curpro found in the old text would then be off by one, so this row catches edits
        // that are applied with stale offsets.
        QTest::newRow("fewer digits shorten the text")
            << QByteArray("<a cursel=\"10\"/>  <b curpro=\"1\"/>\n") << 9 << 1 << QString()
            << QByteArray("<a cursel=\"9\"/>  <b curpro=\"1\"/>\n");
        // Here x="cursel" is only a value, and the cursel on the second element stays 5. The
        // protocol is asked for as well, but the text has no curpro and none is added.
        QTest::newRow("only the first occurrence")
            << QByteArray("<a cursel=\"0\" x=\"cursel\"/><c cursel=\"5\"/>") << 2 << 0 << QString()
            << QByteArray("<a cursel=\"2\" x=\"cursel\"/><c cursel=\"5\"/>");
        QTest::newRow("no attributes: nothing changes")
            << QByteArray("<Config><Version>1</Version></Config>") << 3 << 1 << QString()
            << QByteArray("<Config><Version>1</Version></Config>");
        // The new element gets a line of its own right after </Version>, indented by four spaces,
        // and Protocol keeps its line.
        QTest::newRow("password inserted between Version and Protocol")
            << QByteArray("<a cursel=\"0\"/>\n    <Version>V1</Version>\n    <Protocol curpro=\"0\"/>")
            << 0 << 0 << QString("abcd")
            << QByteArray("<a cursel=\"0\"/>\n    <Version>V1</Version>\n    <Password>abcd</Password>\n    "
                          "<Protocol curpro=\"0\"/>");
        QTest::newRow("password replaced in place")
            << QByteArray("<V>1</Version>\n    <Password>0011</Password>\n    <Protocol curpro=\"0\"/>")
            << 0 << 0 << QString("ffee99")
            << QByteArray("<V>1</Version>\n    <Password>ffee99</Password>\n    <Protocol curpro=\"0\"/>");
        // The place for a new password is between Version and the Protocol that follows it. With
        // Protocol first there is no such place, and the password is left out rather than put
        // elsewhere.
        QTest::newRow("no Protocol after Version: no password")
            << QByteArray("<Protocol curpro=\"0\"/><Version>1</Version>") << 0 << 0 << QString("ab")
            << QByteArray("<Protocol curpro=\"0\"/><Version>1</Version>");

        // Only the attribute's own value changes, whatever the quoting; comments, other
        // attributes and other elements stay as they are.
        QTest::newRow("a comment holding cursel is not patched")
            << QByteArray("<!-- cursel=\"0\" was English --><Language cursel=\"0\"/>") << 1 << 0 << QString()
            << QByteArray("<!-- cursel=\"0\" was English --><Language cursel=\"1\"/>");
        QTest::newRow("cursel in single quotes, a file name after it")
            << QByteArray("<Language cursel='0'><File name=\"ENU.xml\"/></Language>") << 1 << 0 << QString()
            << QByteArray("<Language cursel='1'><File name=\"ENU.xml\"/></Language>");
        QTest::newRow("curpro in single quotes")
            << QByteArray("<Protocol curpro='0'/>") << 0 << 1 << QString()
            << QByteArray("<Protocol curpro='1'/>");
        // XML allows blanks on both sides of the equals sign. They stay as they are, tab included,
        // and only the digits between the quotes change.
        QTest::newRow("spaces around the equals sign")
            << QByteArray("<Language cursel = \t'10'/><Protocol curpro =\"0\"/>") << 9 << 1 << QString()
            << QByteArray("<Language cursel = \t'9'/><Protocol curpro =\"1\"/>");
        QTest::newRow("an attribute whose name ends in cursel is not patched")
            << QByteArray("<Language oldcursel=\"7\" cursel=\"0\"/>") << 2 << 0 << QString()
            << QByteArray("<Language oldcursel=\"7\" cursel=\"2\"/>");
        // The > inside the value must not end the tag, and the double quote must not end a value
        // opened by a single one. Either mistake would lose the cursel that follows.
        QTest::newRow("a quoted value holding > and a quote of the other kind")
            << QByteArray("<Language note='a>\"b' cursel='0'/>") << 1 << 0 << QString()
            << QByteArray("<Language note='a>\"b' cursel='1'/>");
        QTest::newRow("element text curpro is not patched")
            << QByteArray("<Note>curpro</Note><Protocol kind=\"a\" curpro=\"0\"/>") << 0 << 1 << QString()
            << QByteArray("<Note>curpro</Note><Protocol kind=\"a\" curpro=\"1\"/>");
        // The first curpro in the text is not the one to change here, since it sits on a language
        // entry. The patch cannot simply ask for an element called Protocol either: other rows
        // expect curpro to be changed on <b> and <P>.
        QTest::newRow("curpro on a language entry is not the protocol")
            << QByteArray("<File name=\"ENU.xml\" curpro=\"0\"/><Protocol curpro=\"0\"/>") << 0 << 1 << QString()
            << QByteArray("<File name=\"ENU.xml\" curpro=\"0\"/><Protocol curpro=\"1\"/>");
        // Both look-alikes come before the real attributes, so a search for the first match in the
        // text would change one of the 5s and leave the real values at 0.
        QTest::newRow("CDATA and processing instructions holding the names")
            << QByteArray("<?x cursel=\"5\"?><a><![CDATA[curpro=\"5\"]]></a><L cursel=\"0\"/><P curpro=\"0\"/>") << 1 << 1
            << QString()
            << QByteArray("<?x cursel=\"5\"?><a><![CDATA[curpro=\"5\"]]></a><L cursel=\"1\"/><P curpro=\"1\"/>");
        // The commented password has to count as absent, so the new one is inserted after Version
        // instead of taking the place of 0011.
        QTest::newRow("a password in a comment is not replaced")
            << QByteArray("<!-- <Password>0011</Password> --><Version>1</Version>\n    <Protocol curpro=\"0\"/>")
            << 0 << 0 << QString("ab")
            << QByteArray("<!-- <Password>0011</Password> --><Version>1</Version>\n    <Password>ab</Password>\n    "
                          "<Protocol curpro=\"0\"/>");
        // The inserted piece is a line break, four spaces and the element, directly behind
        // </Version>. All that stood between Version and Protocol follows it unchanged, including
        // the line break and indentation in front of Protocol.
        QTest::newRow("an inserted password keeps what lies before Protocol")
            << QByteArray("<Version>1</Version><!-- keep -->\n    <Protocol curpro=\"0\"/>") << 0 << 0 << QString("ab")
            << QByteArray("<Version>1</Version>\n    <Password>ab</Password><!-- keep -->\n    <Protocol curpro=\"0\"/>");
    }
    void patching()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, language);
        QFETCH(int, protocol);
        QFETCH(QString, passwordHex);
        QFETCH(QByteArray, after);
        SettingsPatch patch;
        patch.languageIndex = language;
        patch.protocol = protocol;
        // An empty passwordHex asks for no password edit: the rows that pass QString() expect a
        // text without any new Password element.
        patch.passwordHex = passwordHex;
        QCOMPARE(PatchSettingsText(before, patch), after);
    }

    // A language file the text does not list gets its entry after the last one (same element
    // name, same indentation), and "cursel" names it by the reader's numbering.
    void patchingAddsALanguageEntry_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index"); // -1: nothing added
        QTest::addColumn<QByteArray>("after");
        // ENU.xml is entry 0 and CHS.xml is entry 1, so the added file becomes 2. That number goes
        // into cursel in place of the languageIndex of 7 that the test sets.
        QTest::newRow("after the last entry, its indentation")
            << QByteArray("<C>\n    <L cursel=\"0\">\n        <File name=\"ENU.xml\"/>\n        <File name=\"CHS.xml\"/>\n"
                          "    </L>\n</C>\n")
            << "KOR_N09.xml" << 2
            << QByteArray("<C>\n    <L cursel=\"2\">\n        <File name=\"ENU.xml\"/>\n        <File name=\"CHS.xml\"/>\n"
                          "        <File name=\"KOR_N09.xml\"/>\n    </L>\n</C>\n");
        QTest::newRow("CRLF lines")
            << QByteArray("<L cursel=\"1\">\r\n  <F name=\"ENU.xml\"/>\r\n</L>") << "GER.xml" << 1
            << QByteArray("<L cursel=\"1\">\r\n  <F name=\"ENU.xml\"/>\r\n  <F name=\"GER.xml\"/>\r\n</L>");
        // The last entry has no line break in front of it, so the new one gets none. It goes
        // behind the end tag </F>, not inside the element.
        QTest::newRow("entries on one line, one with an end tag")
            << QByteArray("<L cursel=\"0\"><F name=\"A.xml\"></F></L>") << "B.xml" << 1
            << QByteArray("<L cursel=\"1\"><F name=\"A.xml\"></F><F name=\"B.xml\"/></L>");
        // There is no entry whose name or indentation could be copied, so the element is called
        // File, and it becomes entry 0.
        QTest::newRow("no entry: inside the element with cursel")
            << QByteArray("<C><L cursel=\"3\"></L></C>") << "SWE.xml" << 0
            << QByteArray("<C><L cursel=\"0\"><File name=\"SWE.xml\"/></L></C>");
        // Without a cursel the text has nothing that could select the new entry, so the text stays
        // as it is and the result is -1.
        QTest::newRow("no cursel: nothing added") << QByteArray("<C><F name=\"A.xml\"/></C>") << "B.xml" << -1
                                                  << QByteArray("<C><F name=\"A.xml\"/></C>");
        // Written out as it is, this name would close the attribute and start another element. The
        // entry is refused, but the rest of the patch still applies, so cursel takes the
        // languageIndex of 7.
        QTest::newRow("a name that is not a plain file name is not written")
            << QByteArray("<L cursel=\"0\"><F name=\"A.xml\"/></L>") << "a\"/><x y=\".xml" << -1
            << QByteArray("<L cursel=\"7\"><F name=\"A.xml\"/></L>");
    }
    void patchingAddsALanguageEntry()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QByteArray, after);
        SettingsPatch patch;
        // No row has that many entries, so the result shows where cursel came from: from the new
        // entry's number, or from this value when nothing was added.
        patch.languageIndex = 7;
        patch.newLanguageFile = file;
        // -2 is neither an index nor the -1 for "nothing added", so the comparison fails if the
        // function does not set the value.
        int added = -2;
        QCOMPARE(PatchSettingsText(before, patch, nullptr, &added), after);
        QCOMPARE(added, index);
    }

    // Every brand's every language is the language of the next start, also where the
    // settings file does not list the brand's files (the shipped file lists two): the choice
    // adds the file's entry once, and a later choice of another language keeps working.
    void everyBrandsLanguageSurvivesARestart_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QStringList>("languages");
        for (const QByteArray& line : testenv::ReadFile(testenv::TestDataDir() + "/brand_profiles.tsv").split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (line.isEmpty() || line.startsWith('#') || f.size() < 4 || (f.size() > 6 && f[6] != TQ_TEST_VARIANT))
                continue;
            QTest::addRow("company %s", f[0].constData()) << f[0].toInt() << QString(f[3]).split(',');
        }
    }
    void everyBrandsLanguageSurvivesARestart()
    {
        QFETCH(int, company);
        QFETCH(QStringList, languages);
        testenv::Sandbox sandbox;
        QByteArray shipped = testenv::ReadFile(sandbox.programDir() + "/config.xml");
        // This needs the exact text <Company>0</Company> in the shipped file; with any other text,
        // nothing is replaced. The comparison of languageSetFiles below shows whether the brand
        // took effect.
        shipped.replace("<Company>0</Company>", "<Company>" + QByteArray::number(company) + "</Company>");
        for (int n = 0; n < languages.size(); ++n) {
            // Each round starts again from the shipped text. Otherwise the entries added for
            // earlier languages would already be listed, and the adding would not be tested for
            // this one.
            sandbox.setSettingsConfig(shipped);
            auto s = Loaded();
            QCOMPARE(s->languageSetFiles, languages);
            QVERIFY(s->ChangeLanguage(n));
            auto again = Loaded();
            QCOMPARE(again->curLanguagePos, n);
            QCOMPARE(again->CurrentLanguageFile(), languages[n]);
            // Then the next language, from the patched file.
            const int next = (n + 1) % languages.size();
            // The position wraps round: with three languages, 2 leads to 0. A brand with a single
            // language chooses its current one again, so ChangeLanguage has to return true for an
            // unchanged choice too.
            QVERIFY(again->ChangeLanguage(next));
            auto third = Loaded();
            QCOMPARE(third->curLanguagePos, next);
            QCOMPARE(third->CurrentLanguageFile(), languages[next]);
            // removeDuplicates returns how many entries it dropped, so 0 means that no file is
            // listed twice. It may alter the list, which does no harm as the object is not used
            // again.
            QCOMPARE(third->languageFiles.removeDuplicates(), 0);
        }
        // ChangeLanguage fills the shared table, so it is emptied here for the tests that follow.
        FreeLanguageTable();
    }

    // The language is kept by its file across brand changes (as the demo makes them, by
    // rewriting "Company"): a brand that does not offer the chosen file shows its own first
    // language, and a save there (a protocol change) does not make that the choice, so the
    // next brand that offers the chosen file starts in it.
    void languageKeptByItsFileAcrossBrands_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("between");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shownBetween");
        // Company 23 does not offer ENU.xml, and company 13 has it in second place. Neither the
        // position in the first brand nor the one shown in between leads back to it; only the
        // file's name does.
        QTest::newRow("English, Turkish brand, English second") << QByteArray("0") << QByteArray("23") << QByteArray("13")
                                                                << "ENU.xml" << "TUR_N27.xml";
        QTest::newRow("English, traditional-Chinese brand") << QByteArray("13") << QByteArray("1") << QByteArray("4")
                                                            << "ENU.xml" << "CHT.xml";
        QTest::newRow("Chinese, Russian brand, Chinese third") << QByteArray("0") << QByteArray("29") << QByteArray("63")
                                                               << "CHS.xml" << "RUS_N19.xml";
    }
    void languageKeptByItsFileAcrossBrands()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, between);
        QFETCH(QByteArray, last);
        QFETCH(QString, chosen);
        QFETCH(QString, shownBetween);
        testenv::Sandbox sandbox;
        sandbox.setSettingsConfig(Config(first));
        // Only the text of Company is rewritten. cursel and the File entries stay as the last save
        // left them, and they are all that the next brand has to find the chosen language.
        const auto changeBrand = [&](const QByteArray& company) {
            QString text = QString::fromUtf8(testenv::ReadFile(sandbox.settingsFile()));
            text.replace(QRegularExpression("<Company>[^<]*</Company>"), "<Company>" + company + "</Company>");
            testenv::WriteFile(sandbox.settingsFile(), text.toUtf8());
            return Loaded();
        };
        {
            auto s = Loaded();
            const int pos = s->languageSetFiles.indexOf(chosen);
            QVERIFY(pos >= 0);
            // Through another language, so that the choice is saved whatever came first.
            QVERIFY(s->ChangeLanguage((pos + 1) % int(s->languageList.size())));
            QVERIFY(s->ChangeLanguage(pos));
        }
        {
            auto s = changeBrand(between);
            QCOMPARE(s->CurrentLanguageFile(), shownBetween);
            s->Save(); // as a protocol change there saves
            auto again = Loaded();
            QCOMPARE(again->CurrentLanguageFile(), shownBetween);
        }
        auto s = changeBrand(last);
        QCOMPARE(s->CurrentLanguageFile(), chosen);
        FreeLanguageTable();
    }

    void shippedFileFitsTheReaderAndThePatcher()
    {
        testenv::Sandbox sandbox;
        const QByteArray shipped = testenv::ReadFile(testenv::DistDir() + "/config.xml");
        // The order of these elements is a rule for the shipped file. The password of company 65
        // is read only after Company, and a new one is inserted only between </Version> and a
        // Protocol that follows it, so another order would keep it from being saved or read back.
        QVERIFY(shipped.indexOf("<Company>") < shipped.indexOf("</Version>"));
        QVERIFY(shipped.indexOf("</Version>") < shipped.indexOf("<Protocol"));
        // No settings file has been set, so these values come from the copy that the first load
        // makes.
        auto s = Loaded();
        QCOMPARE(s->companyId.load(), 0);
        QCOMPARE(s->languageList, (std::vector<int>{0, 1}));
        QVERIFY(QFileInfo::exists(ZQAppSetting::LanguageFilePath(s->CurrentLanguageFile())));

        SettingsPatch patch;
        patch.languageIndex = 1;
        patch.protocol = 1;
        patch.passwordHex = "00ff";
        const QByteArray patched = PatchSettingsText(shipped, patch);
        QVERIFY(patched.contains("cursel=\"1\""));
        QVERIFY(patched.contains("curpro=\"1\""));
        QVERIFY(patched.contains("</Version>\n    <Password>00ff</Password>\n    <Protocol"));
    }

    void changesAreSavedInTheFile()
    {
        testenv::Sandbox sandbox;
        QByteArray shipped = Config("0", "cursel=\"0\"", "curpro=\"0\"");
        sandbox.setSettingsConfig(shipped);
        auto s = Loaded();
        s->ChangeLanguage(1);
        s->ChangeProtocol(1);
        // The expected text is the original with two digits exchanged, so the comparison also
        // fails if a save alters spacing, comments or the order of elements.
        shipped.replace("cursel=\"0\"", "cursel=\"1\"").replace("curpro=\"0\"", "curpro=\"1\"");
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), shipped);
        // The rights are checked again after saving, because a save that makes the file anew could
        // open it to group and others.
        QCOMPARE(QFileInfo(sandbox.settingsFile()).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        auto again = Loaded();
        QCOMPARE(again->curLanguagePos, 1);
        QCOMPARE(again->curProtocol.load(), 1);
    }

    void readOnlyFileIsLeftAlone()
    {
        testenv::Sandbox sandbox;
        const QByteArray shipped = Config("0");
        sandbox.setSettingsConfig(shipped);
        // With only the read right left, the save inside ChangeProtocol cannot go through. The
        // call still has to take effect for the running program.
        QFile::setPermissions(sandbox.settingsFile(), QFileDevice::ReadOwner);
        auto s = Loaded();
        s->ChangeProtocol(1);
        QCOMPARE(s->curProtocol.load(), 1); // memory keeps the change
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), shipped);
    }

    // Markup the patch cannot tell apart is left as it was, and said so.
    void patchingLeavesUnclearMarkupAlone_data()
    {
        QTest::addColumn<QByteArray>("before");
        // Since the comment has no end, the Language element behind it belongs to it as well, and
        // there is no attribute that could be changed with certainty.
        QTest::newRow("an unterminated comment") << QByteArray("<!-- cursel=\"0\" <Language cursel=\"0\"/>");
        QTest::newRow("a value without quotes") << QByteArray("<Language cursel=0><File name=\"ENU.xml\"/>");
        QTest::newRow("an unterminated value") << QByteArray("<Language cursel='0><File name=\"ENU.xml\"/>");
        QTest::newRow("an unterminated tag") << QByteArray("<Protocol curpro=\"0\"");
    }
    void patchingLeavesUnclearMarkupAlone()
    {
        QFETCH(QByteArray, before);
        SettingsPatch patch;
        patch.languageIndex = 1;
        patch.protocol = 1;
        // An unchanged text could also mean that there was nothing to patch, so the message is
        // checked as well.
        QString problem;
        QCOMPARE(PatchSettingsText(before, patch, &problem), before);
        QVERIFY(!problem.isEmpty());
    }

    void singleQuotedChoicesAreSaved()
    {
        testenv::Sandbox sandbox;
        QByteArray config = Config("0", "cursel='0'", "curpro='0'");
        sandbox.setSettingsConfig(config);
        auto s = Loaded();
        s->ChangeLanguage(1);
        s->ChangeProtocol(1);
        // The single quotes are part of the expected text: a save must not turn them into double
        // quotes.
        config.replace("cursel='0'", "cursel='1'").replace("curpro='0'", "curpro='1'");
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), config);
        auto again = Loaded();
        // A patch that looked for the next double quote after cursel would find the one of
        // name="ENU.xml" and write the number over the file name. Reading the list back shows that
        // both names survived.
        QCOMPARE(again->languageFiles, (QStringList{"ENU.xml", "CHS.xml"}));
        QCOMPARE(again->curLanguagePos, 1);
        QCOMPARE(again->curProtocol.load(), 1);
    }

    void aCommentHoldingCurselSurvivesSaving()
    {
        testenv::Sandbox sandbox;
        QByteArray config = Config("47");
        // The word stands in double quotes ahead of the real attribute, so the first match in the
        // text lies inside the comment.
        config.replace("<Config>\n", "<Config>\n    <!-- the \"cursel\" attribute picks the language -->\n");
        sandbox.setSettingsConfig(config);
        auto s = Loaded();
        s->ChangeLanguage(1);
        config.replace("<Language cursel=\"0\"", "<Language cursel=\"1\"");
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), config);
        auto again = Loaded();
        QCOMPARE(again->companyId.load(), 47);
        QCOMPARE(again->curLanguagePos, 1);
    }

    void aFileThatCannotBePatchedSafelyIsLeftAsItWas()
    {
        testenv::Sandbox sandbox;
        // The broken comment comes after a complete document, so loading still gets its values.
        // The Protocol element itself is well formed, yet the patch gives up on the whole text
        // because of what follows.
        const QByteArray config = Config("0") + "<!-- cursel=\"0\" unterminated";
        sandbox.setSettingsConfig(config);
        auto s = Loaded();
        // ignoreMessage has to come before the call, and it fails the test if the message does not
        // arrive. It therefore also checks that the refusal is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("config\\.xml: left as it was"));
        s->ChangeProtocol(1);
        QCOMPARE(s->curProtocol.load(), 1); // memory keeps the change
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), config);
    }

    void company65PasswordRoundTrip()
    {
        testenv::Sandbox sandbox;
        QByteArray shipped = Config("65");
        sandbox.setSettingsConfig(shipped);
        auto s = Loaded();
        s->SetPassword("n3w-Pass");
        const QByteArray once = testenv::ReadFile(sandbox.settingsFile());
        QVERIFY(once.contains("</Version>\n    <Password>" + s->passwordHex.toLatin1() + "</Password>\n    <Protocol"));
        QCOMPARE(s->passwordHex, s->passwordHex.toLower());
        QCOMPARE(Loaded()->defaultPassword, QString("n3w-Pass"));

        s->SetPassword("second");
        const QByteArray twice = testenv::ReadFile(sandbox.settingsFile());
        // The second save has to replace the first element; adding another one would make the
        // count 2.
        QCOMPARE(twice.count("<Password>"), 1);
        QCOMPARE(Loaded()->defaultPassword, QString("second"));

        // Another brand never writes its password into the file.
        sandbox.setSettingsConfig(shipped.replace("<Company>65", "<Company>0"));
        auto other = Loaded();
        other->SetPassword("x");
        QVERIFY(!testenv::ReadFile(sandbox.settingsFile()).contains("Password"));
        // For this brand the new password lasts only as long as the object does, and a new load
        // would bring back the profile's own.
        QCOMPARE(other->defaultPassword, QString("x"));
    }

    void noticesArePostedOnePerListenerInOrder()
    {
        testenv::Sandbox sandbox;
        sandbox.setSettingsConfig(Config("0"));
        auto s = Loaded();
        QList<QPair<int, int>> log;
        // Both recorders write to one list, which makes the order between listeners visible and
        // not just the order within each of them.
        Recorder a(1, &log), b(2, &log);
        s->AddListener(&a);
        s->AddListener(&b);
        s->AddListener(&a); // listed once
        {
            Recorder gone(3, &log);
            s->AddListener(&gone); // destroyed without leaving: skipped, never reached
        }
        // The address is not that of a QObject at all. RemoveListener may therefore only compare
        // the pointer and must not use what it points to.
        s->RemoveListener(reinterpret_cast<QObject*>(&log)); // never registered: ignored

        // The four calls give four event types in this order: 1005 for the language, 1017 for the
        // protocol, 1028 for the password and 1019 for the timer. The first two are posted
        // although nothing changes, so a listener cannot take a notice as proof of a new value.
        s->ChangeLanguage(0);  // unchanged
        s->ChangeProtocol(5);  // out of range
        s->SetPassword("pw");
        s->HandleTimer();
        QVERIFY(log.isEmpty()); // posted, not sent
        // No event loop runs during the test, so posted events wait until this call delivers them.
        QCoreApplication::sendPostedEvents();
        const QList<QPair<int, int>> expected{{1, 1005}, {2, 1005}, {1, 1017}, {2, 1017},
                                              {1, 1028}, {2, 1028}, {1, 1019}, {2, 1019}};
        // For each notice, listener 1 comes before listener 2, the order in which they were added.
        // Adding the first one twice gives no second entry, and the destroyed recorder 3 does not
        // appear.
        QCOMPARE(log, expected);

        s->RemoveListener(&a);
        log.clear();
        s->ChangeProtocol(0);
        QCoreApplication::sendPostedEvents();
        // Only listener 2 is left. That it hears of the protocol also shows that removing one
        // listener does not disturb the others.
        QCOMPARE(log, (QList<QPair<int, int>>{{2, 1017}}));
    }

    void unchangedChoicesAreNotSaved()
    {
        testenv::Sandbox sandbox;
        testenv::WriteFile(sandbox.programDir() + "/Language/ENU.xml", "<L><string>english</string></L>");
        testenv::WriteFile(sandbox.programDir() + "/Language/CHS.xml", "<L><string>chinese</string></L>");
        // Company 20's first language file is missing from this program folder.
        QVERIFY(QFile::remove(sandbox.programDir() + "/Language/ENU_N09.xml"));
        const QByteArray original = Config("20", "cursel=\"0\"", "curpro=\"0\"");
        sandbox.setSettingsConfig(original);
        auto s = Loaded();
        // The pattern wants the missing file first and its replacement after it, so the warning
        // has to name both.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ENU_N09.xml.*missing or unreadable.*ENU.xml"));
        s->LoadLanguage();
        QCOMPARE(LangString(0), QString("english")); // company 20's file is missing: ENU.xml stands in

        s->ChangeProtocol(0); // list [1]: position 0 holds the current value
        QCOMPARE(s->curProtocol.load(), 1);
        s->ChangeLanguage(0);
        // The file says curpro="0" while protocol 1 is in use. A save that was not needed would
        // bring this difference into the file, so comparing the bytes shows that none took place.
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), original);

        s->ChangeSearchMenu(9); // out of range: only the menu position is kept
        QCOMPARE(s->searchMenuPos, 9);
        QCOMPARE(s->curProtocol.load(), 1);
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), original);
        s->FreeLanguage();
    }

    // A brand whose current language file is missing or unreadable shows the texts of
    // ENU.xml (and says so), not a blank window; with ENU.xml gone as well it says that too.
    void missingLanguageFileFallsBackToEnglish_data()
    {
        QTest::addColumn<QByteArray>("company");
        QTest::addColumn<QByteArray>("cursel");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // empty: the file is removed
        QTest::addColumn<bool>("englishToo");
        QTest::addColumn<QString>("qtFile");
        // Company 1 offers CHT.xml only; company 42 starts with KOR_N09.xml.
        QTest::newRow("missing") << QByteArray("1") << QByteArray("cursel=\"0\"") << "CHT.xml" << QByteArray()
                                 << false << "/qt_en.qm";
        QTest::newRow("first of two missing") << QByteArray("42") << QByteArray("cursel=\"0\"") << "KOR_N09.xml"
                                              << QByteArray() << false << "/qt_en.qm";
        // This file can be read and is well formed, but it has no string element. It must be
        // treated like a missing one, or the window would show no texts.
        QTest::newRow("no texts in it") << QByteArray("1") << QByteArray("cursel=\"0\"") << "CHT.xml"
                                        << QByteArray("<L><other>x</other></L>") << false << "/qt_en.qm";
        QTest::newRow("right-to-left file missing") << QByteArray("63") << QByteArray("cursel=\"0\"")
                                                    << "PERSION_N28.xml" << QByteArray() << false << "/qt_en.qm";
        // With nothing to fall back on, no switch to English takes place: the Qt translation file
        // stays the brand's own, and so does the file reported as shown.
        QTest::newRow("English missing too") << QByteArray("1") << QByteArray("cursel=\"0\"") << "CHT.xml"
                                             << QByteArray() << true << "/qt_zh_TW.qm";
    }
    void missingLanguageFileFallsBackToEnglish()
    {
        QFETCH(QByteArray, company);
        QFETCH(QByteArray, cursel);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, englishToo);
        QFETCH(QString, qtFile);
        testenv::Sandbox sandbox;
        const QString dir = sandbox.programDir() + "/Language/";
        testenv::WriteFile(dir + "ENU.xml", "<L><string>english</string></L>");
        // The result is not checked, since it does not matter whether the file was there before.
        // For ENU.xml below it is checked, because that file was written just above.
        QFile::remove(dir + file);
        if (!content.isEmpty())
            testenv::WriteFile(dir + file, content);
        if (englishToo)
            QVERIFY(QFile::remove(dir + "ENU.xml"));
        // Config always lists ENU.xml and CHS.xml, so the text is built by hand here. The file
        // under test becomes entry 0, which is the one that cursel selects.
        sandbox.setSettingsConfig(
            "<Config><Language " + cursel + "><File name=\"" + file.toLatin1()
            + "\"/><File name=\"ENU.xml\"/></Language><Company>" + company + "</Company><Version>1</Version>"
              "<Protocol curpro=\"0\"/></Config>");
        auto s = Loaded();
        QCOMPARE(s->CurrentLanguageFile(), file);
        // The name is escaped because its dot would otherwise match any character. The warning has
        // to name the missing file and then ENU.xml.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(file) + ".*missing or unreadable.*ENU.xml"));
        if (englishToo)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ENU.xml.*missing or unreadable as well"));
        s->LoadLanguage();
        QCOMPARE(LangString(0), englishToo ? QString() : QString("english"));
        // The translation file follows the texts that are really shown. In the first row CHT.xml
        // is chosen, but its texts come from ENU.xml, so Qt's own texts have to be English as
        // well.
        QCOMPARE(s->qtTranslatorFile, qtFile);
        QCOMPARE(s->CurrentLanguageFile(), file); // the choice itself stays
        // The texts shown (and with them the layout direction) are English.
        QCOMPARE(s->ShownLanguageFile(), englishToo ? file : QString("ENU.xml"));
        s->FreeLanguage();
    }

    // A language the menu offers whose file is missing is refused: the current language,
    // its texts and the settings file stay, and no change is announced.
    void languageWithoutFileIsRefused()
    {
        testenv::Sandbox sandbox;
        const QString dir = sandbox.programDir() + "/Language/";
        testenv::WriteFile(dir + "ENU.xml", "<L><string>english</string></L>");
        // The settings still list CHS.xml as entry 1, so the choice is valid by its number and
        // fails only for want of the file.
        QVERIFY(QFile::remove(dir + "CHS.xml"));
        const QByteArray original = Config("0");
        sandbox.setSettingsConfig(original);
        auto s = Loaded();
        s->LoadLanguage();
        QList<QPair<int, int>> log;
        Recorder listener(1, &log);
        s->AddListener(&listener);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CHS.xml.*missing or unreadable.*stays"));
        QVERIFY(!s->ChangeLanguage(1));
        QCOMPARE(s->curLanguagePos, 0);
        QCOMPARE(LangString(0), QString("english"));
        QCOMPARE(testenv::ReadFile(sandbox.settingsFile()), original);
        // Notices are posted, so without this call the log would be empty even if a change had
        // been announced.
        QCoreApplication::sendPostedEvents();
        QVERIFY(log.isEmpty());

        // With the file back the same choice goes through.
        testenv::WriteFile(dir + "CHS.xml", "<L><string>chinese</string></L>");
        // The same object is used again, so the refusal must not have left anything behind that
        // blocks a second attempt.
        QVERIFY(s->ChangeLanguage(1));
        QCOMPARE(LangString(0), QString("chinese"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log, (QList<QPair<int, int>>{{1, int(EventLanguageChanged)}}));
        s->FreeLanguage();
    }

    void languageSwitchReloadsTheTable()
    {
        testenv::Sandbox sandbox;
        testenv::WriteFile(sandbox.programDir() + "/Language/ENU.xml", "<L><string>english</string></L>");
        testenv::WriteFile(sandbox.programDir() + "/Language/CHS.xml", "<L><string>chinese</string></L>");
        sandbox.setSettingsConfig(Config("0"));
        auto s = Loaded();
        s->LoadLanguage();
        QCOMPARE(LangString(0), QString("english"));
        // LoadLanguage is not called again: the change itself has to refill the table that
        // LangString reads.
        s->ChangeLanguage(1);
        QCOMPARE(LangString(0), QString("chinese"));
        QVERIFY(testenv::ReadFile(sandbox.settingsFile()).contains("cursel=\"1\""));
        s->FreeLanguage();
    }

    void autoSearchTimerOnlyForCompany47_data()
    {
        QTest::addColumn<QByteArray>("company");
        QTest::addColumn<bool>("runs");
        QTest::newRow("47") << QByteArray("47") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        // The neighbouring number shows that the id is compared for equality and not against a
        // range.
        QTest::newRow("46") << QByteArray("46") << false;
    }
    void autoSearchTimerOnlyForCompany47()
    {
        QFETCH(QByteArray, company);
        QFETCH(bool, runs);
        testenv::Sandbox sandbox;
        sandbox.setSettingsConfig(Config(company));
        auto s = Loaded();
        // The timer is looked up as a child object. findChild returns a single match, so a second
        // QTimer added to ZQAppSetting would make it unclear which one is tested here.
        auto* timer = s->findChild<QTimer*>();
        QVERIFY(timer);
        s->StartTimer();
        QCOMPARE(timer->isActive(), runs);
        if (runs)
            QCOMPARE(timer->interval(), 5000);
        // This also runs in the rows where the timer was not started, so stopping an idle timer
        // has to be harmless.
        s->StopTimer();
        QVERIFY(!timer->isActive());
    }

    void settingsFolderIsTheProgramsOwn()
    {
        testenv::Sandbox sandbox;
        // The folder's name depends on the build variant: "quillet" has its own, and any other
        // value expects the second one.
        const QString expected = QString(TQ_TEST_VARIANT) == "quillet" ? "Quillet" : "Velkor Config Tool";
        QCOMPARE(QFileInfo(ZQAppSetting::SettingsFilePath()).absolutePath(), sandbox.appData() + "/" + expected);
    }

    void exitFlagAndInstance()
    {
        // The shared object keeps its exit flag set for the rest of the process. That does not
        // reach the other tests, because they load objects of their own.
        ZQAppSetting* one = ZQAppSetting::GetInstance();
        QCOMPARE(ZQAppSetting::GetInstance(), one);
        QVERIFY(!one->GetExitFlag());
        // The flag is set between Lock and Unlock and read again only after Unlock, so the test
        // does not ask whether GetExitFlag may be called while the lock is held.
        one->Lock();
        one->SetExitFlag(true);
        one->Unlock();
        QVERIFY(one->GetExitFlag());
    }
};

// Posted events and the timer need an application object, but no test opens a window, so the
// variant without a GUI is enough.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
