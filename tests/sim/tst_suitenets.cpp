// The table of the suites' loopback networks (tests/support/suitenets.h): no two owners' rows
// meet, and every loopback address written in the sources of the suites, the screenshot
// scenes and the benchmarks lies in the rows of the owner that source belongs to, so that
// a suite that takes another's addresses, or one not in the table, fails here before it
// meets the other in a test run. A suite's Net stays in its row too.

#include "suitenets.h"
#include "testenv.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Sources that write addresses of another owner's rows: the helpers of the owner's suite.
struct Helper {
    const char* path; // from the checkout
    const char* owner;
};
constexpr Helper kHelpers[] = {
    {"tests/upgrade/verifierfixture.h", "tst_verifier"},
    {"tests/fuzz/sim/make_sim_seeds.py", "fuzzdevice"},
};

// The owner a source's addresses belong to: a scene's "scene <file>", a helper's suite, else
// the file's name without its extension.
QString OwnerOf(const QString& path)
{
    for (const Helper& h : kHelpers)
        if (path == QLatin1String(h.path))
            return QLatin1String(h.owner);
    const QString base = QFileInfo(path).completeBaseName();
    if (path.startsWith(QLatin1String("tools/shots/scenes/")))
        return QStringLiteral("scene ") + base;
    return base;
}

bool Overlap(const testnet::Row& a, const testnet::Row& b)
{
    return a.second == b.second && a.thirdFrom <= b.thirdTo && b.thirdFrom <= a.thirdTo;
}

QString Describe(const testnet::Row& r)
{
    return QStringLiteral("%1 127.%2.%3-%4.x").arg(QLatin1String(r.owner)).arg(r.second).arg(r.thirdFrom).arg(r.thirdTo);
}

} // namespace

class TestSuiteNets : public QObject {
    Q_OBJECT
private slots:
    // Rows are networks of loopback, and no two owners share an address.
    void rowsApart()
    {
        QStringList wrong;
        for (const testnet::Row& a : testnet::kRows) {
            if (a.second < 1 || a.second > 254 || a.thirdFrom < 0 || a.thirdTo > 255 || a.thirdFrom > a.thirdTo)
                wrong << QStringLiteral("not a network of loopback: ") + Describe(a);
            for (const testnet::Row& b : testnet::kRows)
                if (&a < &b && std::strcmp(a.owner, b.owner) != 0 && Overlap(a, b))
                    wrong << Describe(a) + QStringLiteral(" meets ") + Describe(b);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // An owner with a row for each program has them apart: both programs' suites run at once.
    void programsApart()
    {
        for (const testnet::Row& row : testnet::kRows) {
            if (row.program == testnet::Program::Both)
                continue;
            const testnet::Row* tarrow = testnet::RowOf(row.owner, testnet::Program::Tarrow);
            const testnet::Row* quillet = testnet::RowOf(row.owner, testnet::Program::Quillet);
            QVERIFY2(tarrow && quillet, row.owner);
            QVERIFY2(!Overlap(*tarrow, *quillet), row.owner);
        }
    }

    // Every loopback address written in a source of the suites, the scenes or the benchmarks
    // (a whole address or the start of one, comments included) lies in its owner's rows.
    void sourcesKeepToTheirRows()
    {
        const QString root = testenv::SourceDir();
        const QRegularExpression address(QStringLiteral("\\b127\\.(\\d{1,3})\\.(?:(\\d{1,3})\\b)?"));
        const QRegularExpression helperCall(QStringLiteral("\\bQ?Net\\(\"(\\d{1,3})\\."));
        QStringList wrong;
        int files = 0;
        for (const char* folder : {"tests", "tools", "bench"}) {
            QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.py"),
                             QStringLiteral("*.sh")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString path = file.mid(root.size() + 1);
                if (path == QLatin1String("tests/support/suitenets.h") || path == QLatin1String("tests/sim/tst_suitenets.cpp"))
                    continue;
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                ++files;
                const QString text = QString::fromUtf8(f.readAll());
                const QString owner = OwnerOf(path);
                auto match = address.globalMatch(text);
                while (match.hasNext()) {
                    const QRegularExpressionMatch m = match.next();
                    const int second = m.captured(1).toInt();
                    // No owner's: the libraries' discovery address and local servers, the top
                    // of loopback as data, and what is no address at all.
                    if (second == 0 || second == 255 || second > 255)
                        continue;
                    const bool hasThird = !m.captured(2).isEmpty();
                    const int third = m.captured(2).toInt();
                    bool inRows = false;
                    for (const testnet::Row& row : testnet::kRows)
                        if (owner == QLatin1String(row.owner) && row.second == second
                            && (hasThird ? third >= row.thirdFrom && third <= row.thirdTo
                                         : row.thirdFrom == 0 && row.thirdTo == 255))
                            inRows = true;
                    if (!inRows) {
                        const int line = int(text.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
                        wrong << QStringLiteral("%1:%2: %3 is not in the network of %4")
                                     .arg(path)
                                     .arg(line)
                                     .arg(m.captured(0), owner);
                    }
                }
                // The third octets a source asks its Net helper for (the suites that share
                // devicefixture.h's network each keep to their own).
                bool hasRows = false;
                for (const testnet::Row& row : testnet::kRows)
                    hasRows = hasRows || owner == QLatin1String(row.owner);
                auto asked = helperCall.globalMatch(text);
                while (hasRows && asked.hasNext()) {
                    const QRegularExpressionMatch m = asked.next();
                    const int third = m.captured(1).toInt();
                    bool inRows = false;
                    for (const testnet::Row& row : testnet::kRows)
                        inRows = inRows || (owner == QLatin1String(row.owner) && third >= row.thirdFrom && third <= row.thirdTo);
                    if (!inRows) {
                        const int line = int(text.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
                        wrong << QStringLiteral("%1:%2: %3 is not in the network of %4").arg(path).arg(line).arg(m.captured(0), owner);
                    }
                }
            }
        }
        QVERIFY(files > 100);
        for (const QString& line : wrong)
            qWarning("%s", qPrintable(line));
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("add the suite's row to tests/support/suitenets.h, on "
                                                            "a network no row has:\n")
                                             + wrong.mid(0, 10).join(QLatin1Char('\n'))));
    }

    // Net gives the owner's own addresses, each program its own.
    void netGivesTheOwnersRow()
    {
        QCOMPARE(testnet::Net("tst_loginframe_sim", "tarrow", "1.5"), std::string("127.142.1.5"));
        QCOMPARE(testnet::Net("tst_loginframe_sim", "quillet", "1."), std::string("127.143.1."));
        QCOMPARE(testnet::Net("scene looks", nullptr, "0.1"), std::string("127.206.0.1"));
        QCOMPARE(testnet::Net("tst_onvifdevices_sim", "quillet", ""), std::string("127.184."));
        // Through a helper several suites share: their network, on the third octets they own.
        QCOMPARE(testnet::Net("devicefixture", "quillet", "83.0"), std::string("127.89.83.0"));
        QCOMPARE(testnet::Net("devicefixture", "tarrow", "21.4"), std::string("127.88.21.4"));
    }
};

QTEST_GUILESS_MAIN(TestSuiteNets)
#include "tst_suitenets.moc"
