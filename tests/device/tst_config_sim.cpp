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
#include "simrun.h"
#include "devsim.h"
#include "simfarm.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <json/json.h>

#include <QtTest>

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
// cancelled) and keeps the name it was offered.
class BackupPage : public RecordingPage {
public:
    BackupPage(PageLog* log) : RecordingPage(KindImportExport, log) {}
    QString ChooseExportFile(DeviceInfo*, const QString& proposedName) override
    {
        proposed = proposedName;
        ++asked;
        return answer;
    }
    QString answer;
    QString proposed;
    int asked = 0;
};

} // namespace

class TestConfigSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    int next_ = 1;
    QTemporaryDir dir_;

    std::string AddDevice(const std::function<void(devsim::DeviceSetup&)>& shape = {})
    {
        devsim::DeviceSetup setup;
        setup.ip = Net(("83." + std::to_string(next_++)).c_str());
        setup.config = "{\"exposure\":\"auto\",\"bright\":50}";
        if (shape)
            shape(setup);
        return AddWhenUp(*sim_, setup);
    }
    std::unique_ptr<DeviceInfo> Device(const std::string& ip, const QString& password = QStringLiteral("Admin123"))
    {
        auto d = std::make_unique<DeviceInfo>();
        SetAddress(d.get(), QString::fromStdString(ip), 80, 9000);
        CopyLatin1(QStringLiteral("Lobby/Cam..01"), d->searchInfo.devName, sizeof d->searchInfo.devName);
        // As the backup page hands them: the password again as the text the encrypted
        // proof carries.
        d->SetTaskParam(QStringLiteral("admin"), password, password, QString(), QString(), QString(), QString(), 0, 0,
                        0, 0, 0);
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
    }
    void cleanupTestCase() { StopFarm(farm_); }
    void init() { SetProfile(1, 0); }

    // ---- Export, a changed setting, import: the setting comes back ----

    // Every transport and file form: the export writes the file (the configuration's bytes,
    // or the device's encoded text), the device's configuration is then changed, and the
    // import of the same file restores it. The company whose proof is the encrypted
    // password asks for the public key and sends no "version" with the import.
    void exportChangeImport_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("encoded");
        QTest::addColumn<bool>("native");
        QTest::newRow("HTTP, decoded file") << 1 << 0 << false << false;
        QTest::newRow("HTTP, encoded file") << 1 << 0 << true << false;
        QTest::newRow("HTTP, encrypted proof") << 59 << 0 << false << false;
        QTest::newRow("HTTP brand under protocol 1") << 43 << 1 << false << false;
        QTest::newRow("native protocol") << 1 << 1 << false << true;
        QTest::newRow("native protocol ignores the encoding") << 1 << 1 << true << true;
    }
    void exportChangeImport()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, encoded);
        QFETCH(bool, native);
        SetProfile(company, protocol);
        const std::string original = "{\"exposure\":\"auto\",\"bright\":50}";
        const std::string ip = AddDevice();
        PageLog log;
        BackupPage page(&log);
        const QString path = FilePath(QTest::currentDataTag());
        page.answer = path;

        auto d = Device(ip);
        d->encodedFile = encoded;
        d->Page(KindImportExport).page = &page;
        Run(d.get(), &DeviceInfo::StartExportConfig);
        QCOMPARE(d->GetStatus(SelectImportExport), int(Status::ExportSucceeded));
        QCOMPARE(page.asked, 1);
        QCOMPARE(page.proposed, QStringLiteral("LobbyCam01.txt"));
        const QByteArray file = ReadAll(path);
        if (encoded && !native)
            QCOMPARE(file, QByteArray::fromStdString(original).toBase64());
        else
            QCOMPARE(file.toStdString(), original);

        sim_->update(ip, [](devsim::DeviceSetup& s) { s.config = "{\"exposure\":\"manual\",\"bright\":10}"; });
        d->importPath = path;
        Run(d.get(), &DeviceInfo::StartImportConfig);
        QCOMPARE(d->GetStatus(SelectImportExport), int(Status::ImportSucceeded));
        QCOMPARE(sim_->device(ip).config, original);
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
        QCOMPARE(sim_->nativeSessionCount(ip), 0);
        sim_->removeDevice(ip);
    }

    // ---- Refusals: the chosen file stays as it was ----

    // A refused or unreadable export, a cancelled dialog and a file that cannot be written
    // end as failures; the file chosen earlier keeps its content, and a refused reply asks
    // for no file at all.
    void exportRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("fault"); // -1 none
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        QTest::newRow("wrong password") << "Wrong999" << -1 << "keep.txt" << false;
        QTest::newRow("reply not JSON") << "Admin123" << int(devsim::Fault::MalformedJson) << "keep.txt" << false;
        QTest::newRow("HTTP 500") << "Admin123" << int(devsim::Fault::Http500) << "keep.txt" << false;
        QTest::newRow("dialog cancelled") << "Admin123" << -1 << "" << true;
        QTest::newRow("folder that does not exist") << "Admin123" << -1 << "missing/dir/out.txt" << true;
    }
    void exportRefused()
    {
        QFETCH(QString, password);
        QFETCH(int, fault);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        const std::string ip = AddDevice();
        const QString keep = FilePath("keep.txt");
        WriteAll(keep, "earlier export");
        PageLog log;
        BackupPage page(&log);
        page.answer = answer.isEmpty() ? QString() : dir_.filePath(answer);
        auto d = Device(ip, password);
        d->Page(KindImportExport).page = &page;
        if (fault >= 0) {
            // The session itself opens; the export's request meets the fault.
            devsim::FaultRule rule{devsim::Fault(fault), "/API/Maintenance/ParamManagement/Get"};
            sim_->addFault(ip, rule);
        }
        Run(d.get(), &DeviceInfo::StartExportConfig);
        if (password == QLatin1String("Admin123"))
            QCOMPARE(d->GetStatus(SelectImportExport), int(Status::ExportFailed));
        else
            QVERIFY(d->GetStatus(SelectImportExport) != int(Status::ExportSucceeded));
        QCOMPARE(page.asked > 0, asked);
        QCOMPARE(ReadAll(keep), QByteArray("earlier export"));
        QVERIFY(!QFileInfo::exists(dir_.filePath("missing")));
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
        QTest::newRow("no file") << QByteArray("<none>") << "Admin123" << false << false;
        QTest::newRow("empty file") << QByteArray() << "Admin123" << false << false;
        QTest::newRow("too large") << QByteArray(int(kMaxConfigFileBytes) + 1, 'x') << "Admin123" << false << false;
        QTest::newRow("too large, native") << QByteArray(int(kMaxConfigFileBytes) + 1, 'x') << "Admin123" << false
                                           << true;
        QTest::newRow("encoded text that is not Base64") << QByteArray("%%%") << "Admin123" << true << false;
    }
    void importRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        QFETCH(bool, native);
        SetProfile(1, native ? 1 : 0);
        const std::string ip = AddDevice();
        const QString path = FilePath("import.txt");
        QFile::remove(path);
        if (content != "<none>")
            WriteAll(path, content);
        PageLog log;
        BackupPage page(&log);
        auto d = Device(ip, password);
        d->Page(KindImportExport).page = &page;
        d->importPath = path;
        d->encodedFile = true;
        Run(d.get(), &DeviceInfo::StartImportConfig);
        QCOMPARE(d->GetStatus(SelectImportExport), int(Status::ImportFailed));
        QCOMPARE(sim_->device(ip).config, std::string("{\"exposure\":\"auto\",\"bright\":50}"));
        QCOMPARE(Count(sim_->log(ip), "/API/Maintenance/ParamManagement/Set"), sent ? 1 : 0);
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
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.name = "Before"; });
        if (fault >= 0)
            sim_->addFault(ip, devsim::FaultRule{devsim::Fault(fault), "/API/Maintenance/Customfactory/Set"});
        PageLog log;
        RecordingPage page(KindChangeDevice, &log);
        auto d = Device(ip);
        d->Page(KindChangeDevice).page = &page;
        d->SetNameAndType(QStringLiteral("admin"), QStringLiteral("Admin123"), name, type);
        Run(d.get(), &DeviceInfo::StartCustomFactorySet);
        QCOMPARE(d->GetStatus(SelectChangeDevice), status);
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
    // the fields its mask names. Cut to the 31 bytes a field holds; the Latin-1 brand's
    // devices get one byte a character; a device that refuses the command leaves the row
    // at the refusal.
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
        QTest::newRow("Latin-1 brand") << 40 << QString(16, QChar(0xE9)) << "" << false << set
                                       << QByteArray(16, '\xE9') << QByteArray("IPC-TQ200");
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
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.name = "Before"; });
        if (refuse)
            sim_->addFault(ip, devsim::FaultRule{devsim::Fault::RefuseCommand, "native/setex"});
        PageLog log;
        RecordingPage page(KindChangeDevice, &log);
        auto d = Device(ip);
        d->Page(KindChangeDevice).page = &page;
        d->SetNameAndType(QStringLiteral("admin"), QStringLiteral("Admin123"), name, type);
        Run(d.get(), &DeviceInfo::StartCustomFactorySet);
        QCOMPARE(d->GetStatus(SelectChangeDevice), status);
        const devsim::DeviceSetup after = sim_->device(ip);
        QCOMPARE(QByteArray::fromStdString(after.name), nameAfter);
        QCOMPARE(QByteArray::fromStdString(after.model), typeAfter);
        QCOMPARE(Count(sim_->log(ip), "/API/Maintenance/Customfactory/Set"), 0);
        QCOMPARE(sim_->nativeSessionCount(ip), 0);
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
