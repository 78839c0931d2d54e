// Configuration export and import, and the device name and type, end to end: from the
// starter on the worker pool through the session and the dispatch to a simulated device,
// over the native protocol and the HTTP interface, with the device refusing what a real
// device refuses. The files are real files; the device's state is read back afterwards.

#include "devicetimeouts.h"
#include "device/configtasks.h"
#include "device/customfactory.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "logcapture.h"
#include "simrun.h"
#include "devsim.h"
#include "simfarm.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <json/json.h>

#include <QtTest>

#include <sys/stat.h>

#include <cstring>
#include <memory>

using namespace fixture;
using namespace simrun;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The backup page as the device sees it: answers the save dialog with a set path (empty:
// cancelled) and keeps the name it was offered and whether it was asked on the GUI thread.
class BackupPage : public RecordingPage {
public:
    BackupPage(PageLog* log) : RecordingPage(KindImportExport, log) {}
    QString ChooseExportFile(DeviceInfo*, const QString& proposedName) override
    {
        proposed = proposedName;
        ++asked;
        askedOnGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        return answer;
    }
    QString answer;
    QString proposed;
    int asked = 0;
    bool askedOnGui = false;
};

// A configuration of n bytes as a device may hold it.
std::string ConfigOf(qint64 n)
{
    std::string c;
    c.reserve(size_t(n));
    for (qint64 i = 0; i < n; ++i)
        c += char('a' + i % 26);
    return c;
}

} // namespace

class TestConfigSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<testenv::FreshDevices> fresh_; // a new device for each case
    QTemporaryDir dir_;

    std::unique_ptr<DeviceInfo> Device(const std::string& ip, const QString& password = QStringLiteral("Admin123"))
    {
        auto d = std::make_unique<DeviceInfo>();
        SetAddress(d.get(), QString::fromStdString(ip), 80, 9000);
        CopyLatin1(QStringLiteral("Lobby/Cam..01"), d->searchInfo.devName, sizeof d->searchInfo.devName);
        // As the backup page hands them: the password again as the text the encrypted
        // proof carries.
        d->SetTaskParam({QStringLiteral("admin"), password},
                        NewPasswordParam{password});
        return d;
    }
    void Run(DeviceInfo* d, void (*starter)(DeviceInfo*)) { QVERIFY(RunDone(d, starter)); }
    QString FilePath(const char* name) const { return dir_.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        QVERIFY(StartFarm(Net("83.0"), farm_, sim_));
        fresh_ = std::make_unique<testenv::FreshDevices>(*farm_, Net("83."), [](devsim::DeviceSetup& s) {
            s.config = "{\"exposure\":\"auto\",\"bright\":50}";
        });
    }
    void cleanupTestCase()
    {
        fresh_.reset();
        StopFarm(farm_);
    }
    void init() { SetProfile(1, 0); }

    // ---- Export, a changed setting, import: the setting comes back ----

    // Every transport and file form: the export writes the file (the configuration's bytes,
    // or the device's encoded text), the device's configuration is then changed, and the
    // import of the same file restores it. The company whose proof is the encrypted
    // password asks for the public key and sends no "version" with the import. The largest
    // configuration a device takes back goes both ways in every form (the encoded file, its
    // Base64 text, is longer than a decoded one may be).
    void exportChangeImport_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("encoded");
        QTest::addColumn<bool>("native");
        QTest::addColumn<qint64>("config"); // bytes of configuration; -1 a short one
        QTest::newRow("HTTP, decoded file") << 1 << 0 << false << false << -1ll;
        QTest::newRow("HTTP, encoded file") << 1 << 0 << true << false << -1ll;
        QTest::newRow("HTTP, encrypted proof") << 59 << 0 << false << false << -1ll;
        QTest::newRow("HTTP brand under protocol 1") << 43 << 1 << false << false << -1ll;
        QTest::newRow("native protocol") << 1 << 1 << false << true << -1ll;
        QTest::newRow("native protocol ignores the encoding") << 1 << 1 << true << true << -1ll;
        QTest::newRow("largest, HTTP, decoded file") << 1 << 0 << false << false << kMaxConfigFileBytes;
        QTest::newRow("largest, HTTP, encoded file") << 1 << 0 << true << false << kMaxConfigFileBytes;
        QTest::newRow("largest, native protocol") << 1 << 1 << false << true << kMaxConfigFileBytes;
    }
    void exportChangeImport()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, encoded);
        QFETCH(bool, native);
        QFETCH(qint64, config);
        SetProfile(company, protocol);
        const std::string original = config < 0 ? "{\"exposure\":\"auto\",\"bright\":50}" : ConfigOf(config);
        const std::string ip = fresh_->AddUp([&](devsim::DeviceSetup& s) { s.config = original; });
        PageLog log;
        BackupPage page(&log);
        const QString path = FilePath(QTest::currentDataTag());
        page.answer = path;

        auto d = Device(ip);
        d->encodedFile = encoded;
        d->ReportTo(&page);
        Run(d.get(), &DeviceInfo::StartExportConfig);
        QCOMPARE(d->GetStatus(), int(Status::ExportSucceeded));
        QCOMPARE(page.asked, 1);
        QVERIFY(page.askedOnGui);
        QCOMPARE(page.proposed, QStringLiteral("LobbyCam01.txt"));
        // The file is chosen on the GUI thread; the device was asked, and its session ended,
        // on the worker pool, which then tells the pages "finished".
        const QList<PageCall> exported = log.For(d.get());
        QVERIFY(!exported.isEmpty() && exported.last().flag && !exported.last().guiThread);
        const QByteArray file = ReadAll(path);
        QVERIFY(file == (encoded && !native ? QByteArray::fromStdString(original).toBase64()
                                            : QByteArray::fromStdString(original)));

        sim_->update(ip, [](devsim::DeviceSetup& s) { s.config = "{\"exposure\":\"manual\",\"bright\":10}"; });
        d->importPath = path;
        {
            // A configuration may carry the device's credentials: neither the file nor its
            // Base64 text reaches the log.
            LogCapture captured;
            Run(d.get(), &DeviceInfo::StartImportConfig);
            const QString all = captured.All();
            QVERIFY(!all.contains(QString::fromLatin1(file)));
            QVERIFY(!all.contains(QString::fromLatin1(file.toBase64())));
        }
        QCOMPARE(d->GetStatus(), int(Status::ImportSucceeded));
        QVERIFY(sim_->device(ip).config == original);
        const QList<PageCall> calls = log.For(d.get());
        QVERIFY(!calls.isEmpty() && !calls.last().flag);

        const auto requests = sim_->log(ip);
        if (native) {
            QCOMPARE(Count(requests, "/API/Maintenance/ParamManagement/Get"), 0);
            QCOMPARE(Count(requests, "/API/Maintenance/ParamManagement/Set"), 0);
        } else {
            const Json::Value set = LastBody(requests, "/API/Maintenance/ParamManagement/Set");
            const Json::Value get = LastBody(requests, "/API/Maintenance/ParamManagement/Get");
            QCOMPARE(get["version"].asString(), std::string("1.0"));
            QCOMPARE(set.isMember("version"), company != 59);
            QCOMPARE(set["data"].isMember("base_enc_password"), company == 59);
            QCOMPARE(get["data"].isMember("base_secondary_authentication"), company != 59);
            const Json::Value keyRequest = LastBody(requests, "/API/Maintenance/TransKey/Get");
            QCOMPARE(keyRequest["data"]["type"][0].asString(),
                     std::string(company == 59 ? "base_x_public" : "base_salt"));
        }
        // The device hears the session end on its own loop.
        QTRY_COMPARE_WITH_TIMEOUT(sim_->nativeSessionCount(ip), 0, 10000);
        sim_->removeDevice(ip);
    }

    // ---- Refusals: the chosen file stays as it was ----

    // A refused or unreadable export, a cancelled dialog and a file that cannot be written
    // end as failures; the file chosen earlier keeps its content, and a refused reply asks
    // for no file at all.
    // A configuration that is empty, or larger than an import sends back, is no backup:
    // the export fails and asks for no file.
    void exportRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("fault"); // -1 none
        QTest::addColumn<qint64>("config"); // bytes of configuration the device holds; -1 the usual
        QTest::addColumn<bool>("encoded");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        const int none = -1;
        QTest::newRow("wrong password") << 0 << "Wrong999" << none << -1ll << false << "keep.txt" << false;
        QTest::newRow("reply not JSON") << 0 << "Admin123" << int(devsim::Fault::MalformedJson) << -1ll << false
                                        << "keep.txt" << false;
        QTest::newRow("HTTP 500") << 0 << "Admin123" << int(devsim::Fault::Http500) << -1ll << false << "keep.txt"
                                  << false;
        QTest::newRow("success without param") << 0 << "Admin123" << int(devsim::Fault::EmptySuccess) << -1ll << true
                                               << "keep.txt" << false;
        QTest::newRow("empty configuration") << 0 << "Admin123" << none << 0ll << false << "keep.txt" << false;
        QTest::newRow("empty configuration, encoded") << 0 << "Admin123" << none << 0ll << true << "keep.txt" << false;
        QTest::newRow("empty configuration, native") << 1 << "Admin123" << none << 0ll << false << "keep.txt" << false;
        QTest::newRow("1 MiB over HTTP") << 0 << "Admin123" << none << (1ll << 20) << false << "keep.txt" << false;
        QTest::newRow("one byte more than an import takes, encoded")
            << 0 << "Admin123" << none << kMaxConfigFileBytes + 1 << true << "keep.txt" << false;
        QTest::newRow("folder that does not exist") << 0 << "Admin123" << none << -1ll << false
                                                    << "missing/dir/out.txt" << true;
    }
    void exportRefused()
    {
        QFETCH(int, protocol);
        QFETCH(QString, password);
        QFETCH(int, fault);
        QFETCH(qint64, config);
        QFETCH(bool, encoded);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp([config](devsim::DeviceSetup& s) {
            if (config >= 0)
                s.config = ConfigOf(config);
        });
        const QString keep = FilePath("keep.txt");
        WriteAll(keep, "earlier export");
        PageLog log;
        BackupPage page(&log);
        page.answer = answer.isEmpty() ? QString() : dir_.filePath(answer);
        auto d = Device(ip, password);
        d->ReportTo(&page);
        d->encodedFile = encoded;
        if (fault >= 0) {
            // The session itself opens; the export's request meets the fault.
            devsim::FaultRule rule{devsim::Fault(fault), "/API/Maintenance/ParamManagement/Get"};
            sim_->addFault(ip, rule);
        }
        Run(d.get(), &DeviceInfo::StartExportConfig);
        if (password == QLatin1String("Admin123"))
            QCOMPARE(d->GetStatus(), int(Status::ExportFailed));
        else
            QVERIFY(d->GetStatus() != int(Status::ExportSucceeded));
        QCOMPARE(page.asked > 0, asked);
        QCOMPARE(ReadAll(keep), QByteArray("earlier export"));
        QVERIFY(!QFileInfo::exists(dir_.filePath("missing")));
        sim_->removeDevice(ip);
    }

    // The save dialog cancelled, over either protocol: no file, and no failure either; the
    // run hears that the export is over and called off, and the session is closed.
    void exportCancelled_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("HTTP interface") << 0;
        QTest::newRow("native protocol") << 1;
    }
    void exportCancelled()
    {
        QFETCH(int, protocol);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp();
        PageLog log;
        BackupPage page(&log);
        auto d = Device(ip);
        d->ReportTo(&page);
        Run(d.get(), &DeviceInfo::StartExportConfig);
        QCOMPARE(page.asked, 1);
        QCOMPARE(d->GetStatus(), int(Status::LoggedIn));
        const QList<PageCall> calls = log.For(d.get());
        QVERIFY(!calls.isEmpty());
        QVERIFY(calls.last().flag && calls.last().undone);
        QCOMPARE(calls.last().op, int(OpExportConfig));
        QVERIFY(!d->busy.load());
        sim_->removeDevice(ip);
    }

    // An import of a file that is missing, empty or larger than a device holds sends
    // nothing; one the device refuses (wrong proof) ends as a failure and the device keeps
    // its configuration.
    void importRefused_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<none>": no file
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("encoded");
        QTest::newRow("no file") << QByteArray("<none>") << "Admin123" << false << false << true;
        QTest::newRow("empty file") << QByteArray() << "Admin123" << false << false << true;
        QTest::newRow("too large, encoded")
            << QByteArray(int(kMaxEncodedConfigFileBytes) + 1, 'x') << "Admin123" << false << false << true;
        QTest::newRow("too large, decoded")
            << QByteArray(int(kMaxConfigFileBytes) + 1, 'x') << "Admin123" << false << false << false;
        QTest::newRow("too large, native") << QByteArray(int(kMaxConfigFileBytes) + 1, 'x') << "Admin123" << false
                                           << true << true;
        QTest::newRow("encoded text that is not Base64") << QByteArray("%%%") << "Admin123" << true << false << true;
    }
    void importRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        QFETCH(bool, native);
        QFETCH(bool, encoded);
        SetProfile(1, native ? 1 : 0);
        const std::string ip = fresh_->AddUp();
        const QString path = FilePath("import.txt");
        QFile::remove(path);
        if (content != "<none>")
            WriteAll(path, content);
        PageLog log;
        BackupPage page(&log);
        auto d = Device(ip, password);
        d->ReportTo(&page);
        d->importPath = path;
        d->encodedFile = encoded;
        Run(d.get(), &DeviceInfo::StartImportConfig);
        QCOMPARE(d->GetStatus(), int(Status::ImportFailed));
        QCOMPARE(sim_->device(ip).config, std::string("{\"exposure\":\"auto\",\"bright\":50}"));
        QCOMPARE(Count(sim_->log(ip), "/API/Maintenance/ParamManagement/Set"), sent ? 1 : 0);
        sim_->removeDevice(ip);
    }

    // A device that takes the export request and never answers holds only the worker task:
    // while it is silent the GUI thread runs (this test's loop sees the device hold the
    // request), the page has not been asked and the device has no result yet. The device
    // going away ends the export as a failure, with the session closed.
    void silentDeviceHoldsNoGuiThread()
    {
        SetProfile(1, 0);
        const std::string ip = fresh_->AddUp();
        sim_->addFault(ip, devsim::FaultRule{devsim::Fault::Timeout, "/API/Maintenance/ParamManagement/Get"});
        PageLog log;
        BackupPage page(&log);
        page.answer = FilePath("silent.txt");
        auto d = Device(ip);
        d->ReportTo(&page);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartExportConfig, d.get(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Count(sim_->log(ip), "/API/Maintenance/ParamManagement/Get") == 1, 30000);
        QCOMPARE(page.asked, 0);
        QCOMPARE(d->GetStatus(), int(Status::LoggedIn));
        QVERIFY(d->busy.load());
        QVERIFY(log.For(d.get()).isEmpty());
        sim_->removeDevice(ip);
        QVERIFY(Done(d.get(), 60000));
        QCOMPARE(d->GetStatus(), int(Status::ExportFailed));
        QCOMPARE(page.asked, 0);
        QVERIFY(!QFileInfo::exists(FilePath("silent.txt")));
        const QList<PageCall> calls = log.For(d.get());
        QVERIFY(!calls.isEmpty() && calls.last().flag);
    }

    // The name field of the native import block: the file name without its folder, less its
    // last four characters unless it is shorter than that, Latin-1, cut to 32 bytes.
    void importBlockName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("with extension") << "/tmp/x/lobby.txt" << QByteArray("lobby");
        QTest::newRow("five characters") << "abcde" << QByteArray("a");
        QTest::newRow("four characters") << "/tmp/abcd" << QByteArray();
        QTest::newRow("three characters") << "abc" << QByteArray("abc");
        QTest::newRow("Latin-1") << QString::fromUtf8("caf\xc3\xa9.txt") << QByteArray("caf\xe9");
        QTest::newRow("cut to 32 bytes") << QString(40, QLatin1Char('n')) + ".txt" << QByteArray(32, 'n');
    }
    void importBlockName()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, name);
        const std::unique_ptr<TQConfigImportBlock> block = BuildConfigImportBlock(path, "cfg");
        QVERIFY(block);
        QCOMPARE(QByteArray(block->name, int(qstrnlen(block->name, sizeof block->name))), name);
        QCOMPARE(block->dataLength, 3);
    }

    // The name the save dialog proposes: no folder, no hidden file, "config.txt" when
    // nothing of the device's name is left.
    void proposedExportName_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("plain") << "Lobby" << "Lobby.txt";
        QTest::newRow("separators and dot-dot") << "Lobby/Cam..01" << "LobbyCam01.txt";
        QTest::newRow("dot") << "." << "config.txt";
        QTest::newRow("dot-dot") << ".." << "config.txt";
        QTest::newRow("three dots") << "..." << "config.txt";
        QTest::newRow("leading dot") << ".cam" << "cam.txt";
        QTest::newRow("dot after a separator") << "/.cam" << "cam.txt";
        QTest::newRow("blank and dot") << " . " << "config.txt";
        QTest::newRow("control characters") << QString::fromUtf8("a\x01" "b\x7f") << "ab.txt";
        QTest::newRow("empty") << "" << "config.txt";
    }
    void proposedExportName()
    {
        QFETCH(QString, device);
        QFETCH(QString, proposed);
        QCOMPARE(ProposedExportFileName(device), proposed);
    }

    // An export keeps the permission bits of the file it replaces; a new file gets what the
    // user's umask leaves.
    void exportFileModes_data()
    {
        QTest::addColumn<int>("existing"); // -1: no file yet
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("new, umask 022") << -1 << 022 << 0644;
        QTest::newRow("new, umask 027") << -1 << 027 << 0640;
        QTest::newRow("existing 0640") << 0640 << 022 << 0640;
        QTest::newRow("existing 0666") << 0666 << 077 << 0666;
    }
    void exportFileModes()
    {
        QFETCH(int, existing);
        QFETCH(int, mask);
        QFETCH(int, mode);
        const QString path = FilePath("modes.txt");
        QFile::remove(path);
        if (existing >= 0) {
            WriteAll(path, "earlier");
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existing)) == 0);
        }
        const mode_t old = ::umask(mode_t(mask));
        const bool written = WriteConfigFile(path, "{\"config\":1}");
        ::umask(old);
        QVERIFY(written);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(ReadAll(path), QByteArray("{\"config\":1}"));
    }

    // ---- Transport ----

    // Each operation takes the transport its own rule names and opens that transport's
    // session, whatever the session rule would open: name and type over HTTP for the brands
    // that write it there (protocol 1 included) and over the native block for the HTTP-task
    // brands under protocol 1; the configuration of a brand whose sessions follow the
    // search source over HTTP under protocol 0 for a native search record, and natively
    // under protocol 1 for a record of the multi-device search.
    void transportByOperationRule_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("source"); // search source, on the search page
        QTest::addColumn<bool>("config"); // the configuration (else name and type)
        QTest::addColumn<bool>("http");
        QTest::newRow("name, 0, protocol 1") << 0 << 1 << 0 << false << true;
        QTest::newRow("name, 28, protocol 1") << 28 << 1 << 0 << false << true;
        QTest::newRow("name, Latin-1 brand 40, protocol 1") << 40 << 1 << 0 << false << true;
        QTest::newRow("name, 67, protocol 1") << 67 << 1 << 0 << false << true;
        QTest::newRow("name, 43, protocol 1") << 43 << 1 << 0 << false << false;
        QTest::newRow("name, 1, protocol 1") << 1 << 1 << 0 << false << false;
        QTest::newRow("configuration, 34, native record, protocol 0") << 34 << 0 << 0 << true << true;
        QTest::newRow("configuration, 34, multi-device record, protocol 1") << 34 << 1 << 1 << true << false;
    }
    void transportByOperationRule()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, source);
        QFETCH(bool, config);
        QFETCH(bool, http);
        SetProfile(company, protocol, true);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) { s.name = "Before"; });
        PageLog log;
        BackupPage backup(&log);
        RecordingPage names(KindChangeDevice, &log);
        auto d = Device(ip);
        d->searchSource = source;
        d->ReportTo(config ? static_cast<DevicePage*>(&backup) : &names);
        const auto requests = [&](const char* path) { return Count(sim_->log(ip), path); };
        if (config) {
            backup.answer = FilePath(QTest::currentDataTag());
            Run(d.get(), &DeviceInfo::StartExportConfig);
            QCOMPARE(d->GetStatus(), int(Status::ExportSucceeded));
            QCOMPARE(ReadAll(backup.answer), QByteArray("{\"exposure\":\"auto\",\"bright\":50}"));
            QCOMPARE(requests("/API/Maintenance/ParamManagement/Get"), http ? 1 : 0);
        } else {
            d->SetNameAndType(QStringLiteral("admin"), QStringLiteral("Admin123"), QStringLiteral("Hall"), QString());
            Run(d.get(), &DeviceInfo::StartCustomFactorySet);
            QCOMPARE(d->GetStatus(), int(Status::SetSucceeded));
            QCOMPARE(sim_->device(ip).name, std::string("Hall"));
            // (Digest authentication asks twice: the challenge, then the answer.)
            QCOMPARE(requests("/API/Maintenance/Customfactory/Set") > 0, http);
        }
        // The HTTP interface was logged in to exactly when it was used.
        QCOMPARE(requests("/API/Web/Login") > 0, http);
        // The device hears the session end on its own loop.
        QTRY_COMPARE_WITH_TIMEOUT(sim_->nativeSessionCount(ip), 0, 10000);
        sim_->removeDevice(ip);
    }

    // ---- Name and type ----

    // Over HTTP (digest and session): only the values given are sent and written; a name
    // longer than the device's field is cut to its 31 bytes; a device that refuses, or
    // gives no JSON, leaves the row at the refusal.
    void nameAndTypeHttp_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<QString>("typeAfter");
        const int none = -1, set = Status::SetSucceeded;
        QTest::newRow("both") << 1 << "Hall" << "TQ-X9" << none << set << "Hall" << "TQ-X9";
        QTest::newRow("only the type") << 1 << "" << "TQ-X9" << none << set << "Before" << "TQ-X9";
        QTest::newRow("40 bytes cut to 31") << 1 << QString(40, QLatin1Char('n')) << "" << none << set
                                             << QString(31, QLatin1Char('n')) << "IPC-TQ200";
        QTest::newRow("two-byte characters are not split") << 1 << QString(16, QChar(0xE9)) << "" << none << set
                                                            << QString(15, QChar(0xE9)) << "IPC-TQ200";
        QTest::newRow("Latin-1 brand sends UTF-8") << 40 << QString(16, QChar(0xE9)) << "" << none << set
                                                   << QString(15, QChar(0xE9)) << "IPC-TQ200";
        QTest::newRow("reply not JSON") << 1 << "Hall" << "" << int(devsim::Fault::MalformedJson)
                                        << int(Status::SetBadReply) << "Before" << "IPC-TQ200";
        QTest::newRow("no reply") << 1 << "Hall" << "" << int(devsim::Fault::Close) << int(Status::SetBadReply)
                                  << "Before" << "IPC-TQ200";
        QTest::newRow("refused") << 1 << "Ha\tll" << "" << none << int(Status::SetFailed) << "Before" << "IPC-TQ200";
    }
    void nameAndTypeHttp()
    {
        QFETCH(int, company);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QString, nameAfter);
        QFETCH(QString, typeAfter);
        SetProfile(company, 0);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) { s.name = "Before"; });
        if (fault >= 0)
            sim_->addFault(ip, devsim::FaultRule{devsim::Fault(fault), "/API/Maintenance/Customfactory/Set"});
        PageLog log;
        RecordingPage page(KindChangeDevice, &log);
        auto d = Device(ip);
        d->ReportTo(&page);
        d->SetNameAndType(QStringLiteral("admin"), QStringLiteral("Admin123"), name, type);
        Run(d.get(), &DeviceInfo::StartCustomFactorySet);
        QCOMPARE(d->GetStatus(), status);
        const devsim::DeviceSetup after = sim_->device(ip);
        QCOMPARE(QString::fromStdString(after.name), nameAfter);
        QCOMPARE(QString::fromStdString(after.model), typeAfter);
        if (fault < 0) {
            const Json::Value body = LastBody(sim_->log(ip), "/API/Maintenance/Customfactory/Set");
            QCOMPARE(body["data"].isMember("device_name"), !name.isEmpty());
            QCOMPARE(body["data"].isMember("device_type"), !type.isEmpty());
        }
        const QList<PageCall> calls = log.For(d.get());
        QVERIFY(!calls.isEmpty() && !calls.last().flag && !calls.last().guiThread);
        sim_->removeDevice(ip);
    }
    // Over the native protocol the identity block carries the values: the device takes
    // the fields its mask names. Cut to the 31 bytes a field holds; a device that refuses
    // the command leaves the row at the refusal. (The brand whose devices take Latin-1
    // writes its identity over HTTP under every protocol.)
    void nameAndTypeNative_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("nameAfter");
        QTest::addColumn<QByteArray>("typeAfter");
        const int set = Status::SetSucceeded;
        QTest::newRow("both") << 1 << "Hall" << "TQ-X9" << false << set << QByteArray("Hall") << QByteArray("TQ-X9");
        QTest::newRow("only the type") << 1 << "" << "TQ-X9" << false << set << QByteArray("Before")
                                       << QByteArray("TQ-X9");
        QTest::newRow("40 bytes cut to 31") << 1 << QString(40, QLatin1Char('n')) << "" << false << set
                                             << QByteArray(31, 'n') << QByteArray("IPC-TQ200");
        QTest::newRow("command refused") << 1 << "Hall" << "" << true << int(Status::SetFailed) << QByteArray("Before")
                                         << QByteArray("IPC-TQ200");
    }
    void nameAndTypeNative()
    {
        QFETCH(int, company);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, refuse);
        QFETCH(int, status);
        QFETCH(QByteArray, nameAfter);
        QFETCH(QByteArray, typeAfter);
        SetProfile(company, 1);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) { s.name = "Before"; });
        if (refuse)
            sim_->addFault(ip, devsim::FaultRule{devsim::Fault::RefuseCommand, "native/setex"});
        PageLog log;
        RecordingPage page(KindChangeDevice, &log);
        auto d = Device(ip);
        d->ReportTo(&page);
        d->SetNameAndType(QStringLiteral("admin"), QStringLiteral("Admin123"), name, type);
        Run(d.get(), &DeviceInfo::StartCustomFactorySet);
        QCOMPARE(d->GetStatus(), status);
        const devsim::DeviceSetup after = sim_->device(ip);
        QCOMPARE(QByteArray::fromStdString(after.name), nameAfter);
        QCOMPARE(QByteArray::fromStdString(after.model), typeAfter);
        QCOMPARE(Count(sim_->log(ip), "/API/Maintenance/Customfactory/Set"), 0);
        // The device hears the session end on its own loop.
        QTRY_COMPARE_WITH_TIMEOUT(sim_->nativeSessionCount(ip), 0, 10000);
        sim_->removeDevice(ip);
    }

    // The block itself: only the fields given, with their mask bits; a field not given is
    // all zero.
    void nameAndTypeBlock_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("mask");
        QTest::newRow("only the type") << QByteArray() << QByteArray("TQ-X9") << 0x10;
        QTest::newRow("only the name") << QByteArray("Hall") << QByteArray() << 0x20;
        QTest::newRow("both") << QByteArray("Hall") << QByteArray("TQ-X9") << 0x30;
    }
    void nameAndTypeBlock()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, type);
        QFETCH(int, mask);
        const QByteArray block = BuildCustomFactoryBlock(name, type, false);
        QCOMPARE(block.size(), kIdentityBlockSize);
        qint32 size = 0, bits = 0;
        std::memcpy(&size, block.constData(), 4);
        std::memcpy(&bits, block.constData() + 4, 4);
        QCOMPARE(size, kIdentityBlockSize);
        QCOMPARE(bits, mask);
        QByteArray expected(kIdentityBlockSize, '\0');
        expected.replace(0, 4, block.left(4));
        expected.replace(4, 4, block.mid(4, 4));
        expected.replace(136, type.size(), type);
        expected.replace(168, name.size(), name);
        QCOMPARE(block, expected);
    }
};

QTEST_GUILESS_MAIN(TestConfigSim)
#include "tst_config_sim.moc"
