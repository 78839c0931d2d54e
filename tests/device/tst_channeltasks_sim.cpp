// The stream, OSD and clock tasks end to end: from the starter on the worker pool through the
// session and the dispatch to a simulated device, whose settings are read back afterwards.
// Each case runs over the native protocol (1) and the HTTP interface (0); the device refuses
// values outside its capability lists, and the refusal shows as the task's failure.

#include "devicetimeouts.h"
#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/jsonaccess.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "simrun.h"
#include "devsim.h"
#include "simfarm.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

using namespace fixture;
using namespace simrun;

namespace {

devsim::StreamConfig Stream(const char* resolution, int fps, const char* codec, const char* mode, int bitrate,
                            int custom)
{
    devsim::StreamConfig c;
    c.resolution = resolution;
    c.fps = fps;
    c.codec = codec;
    c.bitrateMode = mode;
    c.bitrate = bitrate;
    c.customBitrate = custom;
    return c;
}

QString Describe(const devsim::StreamConfig& c)
{
    return QStringLiteral("%1 %2fps %3 %4 %5/%6")
        .arg(QString::fromStdString(c.resolution))
        .arg(c.fps)
        .arg(QString::fromStdString(c.codec), QString::fromStdString(c.bitrateMode))
        .arg(c.bitrate)
        .arg(c.customBitrate);
}

} // namespace

class TestChannelTasksSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<testenv::FreshDevices> fresh_; // a new device for each case

    std::unique_ptr<DeviceInfo> Device(const std::string& ip)
    {
        auto d = std::make_unique<DeviceInfo>();
        SetAddress(d.get(), QString::fromStdString(ip), 80, 9000);
        d->searchInfo.channelNum = 1;
        d->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")});
        return d;
    }
    void Run(DeviceInfo* d, void (*starter)(DeviceInfo*)) { QVERIFY(RunDone(d, starter)); }
    static void Protocols()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol") << 1;
        QTest::newRow("HTTP interface") << 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartFarm(Net("80.0"), farm_, sim_));
        fresh_ = std::make_unique<testenv::FreshDevices>(*farm_, Net("80."));
    }
    void cleanupTestCase()
    {
        fresh_.reset();
        StopFarm(farm_);
    }
    void init() { ZQAppSetting::GetInstance()->channelNameEncoding = "UTF-8"; }

    // ---- Streams ----

    // One device's stream read and written into another, as the stream page copies it; the
    // second device then holds the first one's settings. Each of the three streams, with a
    // predefined and a user-defined bitrate.
    void streamCopy_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source");
        for (int protocol : {1, 0}) {
            const char* p = protocol ? "native" : "HTTP";
            QTest::addRow("%s, main, user-defined", p) << protocol << 0 << "1280*720 15 H265 UserDefined 2048 3000";
            QTest::addRow("%s, sub, predefined", p) << protocol << 1 << "640*480 10 MJPEG Predefined 768 0";
            QTest::addRow("%s, mobile, predefined", p) << protocol << 2 << "352*288 5 H264+ Predefined 256 0";
        }
    }
    void streamCopy()
    {
        QFETCH(int, protocol);
        QFETCH(int, kind);
        QFETCH(QString, source);
        SetProfile(1, protocol);
        const QStringList v = source.split(' ');
        const devsim::StreamConfig wanted = Stream(v[0].toLatin1(), v[1].toInt(), v[2].toLatin1(), v[3].toLatin1(),
                                                   v[4].toInt(), v[5].toInt());
        const std::string from = fresh_->AddUp([&](devsim::DeviceSetup& s) { s.streams[kind] = wanted; });
        const std::string to = fresh_->AddUp();
        Pages pages;
        auto a = Device(from);
        a->streamKind = kind;
        pages.QueuedBy(a.get(), KindStream);
        Run(a.get(), &DeviceInfo::StartStreamQuery);
        QCOMPARE(a->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(a->resolutionText, v[0]);
        QCOMPARE(a->frameRateText, v[1]);
        QCOMPARE(a->codecText, v[2]);
        QCOMPARE(a->customBitrateMode, v[3] == "UserDefined" ? 1 : 0);

        auto b = Device(to);
        pages.QueuedBy(b.get(), KindStream);
        b->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")},
                        StreamParam{kind, a->frameRateText, a->codecText, a->resolutionText, a->bitrateIndex, a->bitrate, a->customBitrate, a->customBitrateMode});
        Run(b.get(), &DeviceInfo::StartStreamSet);
        QCOMPARE(b->GetStatus(), int(Status::Succeeded));
        devsim::StreamConfig got = sim_->device(to).streams[kind];
        devsim::StreamConfig expected = wanted;
        // Over the native protocol a user-defined bitrate travels alone: the predefined
        // value stays the device's own.
        if (protocol == 1 && wanted.bitrateMode == "UserDefined")
            expected.bitrate = got.bitrate;
        if (protocol == 1 && wanted.bitrateMode == "Predefined")
            expected.customBitrate = got.customBitrate;
        QCOMPARE(Describe(got), Describe(expected));
        // The other streams are untouched.
        QCOMPARE(Describe(sim_->device(to).streams[(kind + 1) % 3]), Describe(devsim::StreamConfig()));
        QVERIFY(!pages.log.For(b.get()).isEmpty());
        QCOMPARE(sim_->nativeSessionCount(to), 0);
        sim_->removeDevice(from);
        sim_->removeDevice(to);
    }

    // A value outside the receiving device's capabilities is refused by it: the set fails
    // and the device keeps its settings.
    void streamRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("what");
        for (int protocol : {1, 0}) {
            const char* p = protocol ? "native" : "HTTP";
            QTest::addRow("%s, frame rate above the maximum", p) << protocol << "fps";
            QTest::addRow("%s, codec the device lacks", p) << protocol << "codec";
            QTest::addRow("%s, bitrate above the maximum", p) << protocol << "bitrate";
        }
        QTest::newRow("HTTP, resolution the device lacks") << 0 << "resolution";
    }
    void streamRefused()
    {
        QFETCH(int, protocol);
        QFETCH(QString, what);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) {
            s.streamCaps[0].maxFps = 20;
            s.streamCaps[0].codecs = {"H264", "H265"};
            s.streamCaps[0].maxBitrate = 4096;
        });
        const devsim::StreamConfig before = sim_->device(ip).streams[0];
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindStream);
        const QString fps = what == "fps" ? QStringLiteral("25") : QStringLiteral("20");
        const QString codec = what == "codec" ? QStringLiteral("MJPEG") : QStringLiteral("H265");
        const QString resolution = what == "resolution" ? QStringLiteral("2560*1440") : QStringLiteral("1280*720");
        const int bitrate = what == "bitrate" ? 8192 : 2048;
        StreamParam values;
        values.frameRateText = fps;
        values.codecText = codec;
        values.resolutionText = resolution;
        values.bitrate = bitrate;
        values.customBitrate = bitrate;
        values.customBitrateMode = 1;
        d->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")}, values);
        Run(d.get(), &DeviceInfo::StartStreamSet);
        QCOMPARE(d->GetStatus(), int(Status::Failed));
        QCOMPARE(Describe(sim_->device(ip).streams[0]), Describe(before));
        sim_->removeDevice(ip);
    }

    // ---- OSD ----

    // Positions and name written, then read back through a query on a fresh device object.
    void osdRoundTrip_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("name");
        for (int protocol : {1, 0}) {
            const char* p = protocol ? "native" : "HTTP";
            QTest::addRow("%s, Latin name", p) << protocol << "Gate 7";
            QTest::addRow("%s, ideographs", p) << protocol << QString::fromUtf8("\u5927\u95e8 A");
        }
    }
    void osdRoundTrip()
    {
        QFETCH(int, protocol);
        QFETCH(QString, name);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp();
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindOsd);
        d->SetOsdParam({486, 551, 12, 34, name});
        d->SetDateTime(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));
        Run(d.get(), &DeviceInfo::StartOsdSet);
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        const devsim::OsdConfig osd = sim_->device(ip).osd;
        QCOMPARE(QString::fromStdString(osd.name), name);
        QCOMPARE(QList<int>({osd.nameX, osd.nameY, osd.dateX, osd.dateY}), QList<int>({486, 551, 12, 34}));
        // Only the HTTP set rewrites the shown positions from the values sent.
        QCOMPARE(d->osdTexts[1], protocol == 0 ? QStringLiteral("486,551") : QString());

        auto back = Device(ip);
        pages.QueuedBy(back.get(), KindOsd);
        Run(back.get(), &DeviceInfo::StartOsdQuery);
        QCOMPARE(back->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(back->osdTexts[0], name);
        QCOMPARE(back->osdTexts[1], QStringLiteral("486,551"));
        QCOMPARE(back->osdTexts[2], QStringLiteral("12,34"));
        sim_->removeDevice(ip);
    }

    // The HTTP query names the channels of the device's count; a count no device of the
    // family has (as a hostile search answer announces) is refused, so the query names none
    // and still reads the first channel.
    void osdQueryChannelCount_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("named");
        QTest::newRow("4 channels") << 4 << 4;
        QTest::newRow("the family's most") << kMaxDeviceChannels << kMaxDeviceChannels;
        QTest::newRow("one more than the family's most") << kMaxDeviceChannels + 1 << 0;
        QTest::newRow("the largest int") << std::numeric_limits<int>::max() << 0;
    }
    void osdQueryChannelCount()
    {
        QFETCH(int, channels);
        QFETCH(int, named);
        SetProfile(1, 0);
        const std::string ip = fresh_->AddUp();
        sim_->clearLog();
        Pages pages;
        auto d = Device(ip);
        d->searchInfo.channelNum = channels;
        pages.QueuedBy(d.get(), KindOsd);
        Run(d.get(), &DeviceInfo::StartOsdQuery);
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(d->osdTexts[0], QString::fromStdString(sim_->device(ip).osd.name));
        Json::Value body;
        for (const devsim::LogEntry& e : sim_->log(ip))
            if (e.path == "/API/ChannelConfig/OSD/Get")
                QVERIFY(ParseJsonString(QByteArray::fromStdString(e.body), &body));
        QVERIFY(body.isObject());
        QCOMPARE(int(body["channel"].size()), named);
        sim_->removeDevice(ip);
    }

    // Refused: a position outside the device's canvas; an empty name over HTTP never leaves.
    void osdRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("sets");
        QTest::newRow("native, outside the canvas") << 1 << "Gate" << 450 << 0;
        QTest::newRow("HTTP, outside the canvas") << 0 << "Gate" << 450 << 1;
        QTest::newRow("HTTP, empty name") << 0 << "" << 10 << 0;
    }
    void osdRefused()
    {
        QFETCH(int, protocol);
        QFETCH(QString, name);
        QFETCH(int, x);
        QFETCH(int, sets);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) { s.osdCaps.width = 400; });
        const devsim::OsdConfig before = sim_->device(ip).osd;
        sim_->clearLog();
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindOsd);
        d->osdTexts[1] = QStringLiteral("1,1");
        d->SetOsdParam({x, 5, 6, 7, name});
        d->SetDateTime(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));
        Run(d.get(), &DeviceInfo::StartOsdSet);
        QCOMPARE(d->GetStatus(), int(Status::Failed));
        QCOMPARE(sim_->device(ip).osd.name, before.name);
        QCOMPARE(sim_->device(ip).osd.nameX, before.nameX);
        QCOMPARE(d->osdTexts[1], QStringLiteral("1,1"));
        QCOMPARE(farm_->LogCount(ip, "/API/ChannelConfig/OSD/Set"), sets);
        QVERIFY(!pages.log.For(d.get()).isEmpty());
        sim_->removeDevice(ip);
    }

    // ---- Clock ----

    // The computer's time in five zones (west of UTC, half and three-quarter hours among
    // them): the device's clock shows the wall time of that zone and keeps the zone.
    void clockZones_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<QString>("zone");
        for (int protocol : {1, 0}) {
            const char* p = protocol ? "native" : "HTTP";
            QTest::addRow("%s, UTC+8", p) << protocol << 480 << "GMT+8:00";
            QTest::addRow("%s, UTC-5", p) << protocol << -300 << "GMT-5:00";
            QTest::addRow("%s, UTC+5:30", p) << protocol << 330 << "GMT+5:30";
            QTest::addRow("%s, UTC-3:30", p) << protocol << -210 << "GMT-3:30";
            QTest::addRow("%s, UTC+5:45", p) << protocol << 345 << "GMT+5:45";
        }
    }
    void clockZones()
    {
        QFETCH(int, protocol);
        QFETCH(int, offsetMinutes);
        QFETCH(QString, zone);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp();
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindStream);
        d->SetDateTime(QDateTime::currentDateTimeUtc().toOffsetFromUtc(offsetMinutes * 60));
        Run(d.get(), &DeviceInfo::StartSyncDateTime);
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        const devsim::ClockConfig clock = sim_->device(ip).clock;
        QCOMPARE(QString::fromStdString(clock.timeZone), zone);
        // The device's clock runs at the zone's wall time: its offset from the host's UTC is
        // the zone's (give or take the run itself).
        QVERIFY2(std::llabs(clock.offsetSeconds - offsetMinutes * 60) < 600,
                 qPrintable(QString::number(clock.offsetSeconds)));
        QCOMPARE(farm_->LogCount(ip, "/API/SystemConfig/DateTime/Set"), protocol == 0 ? 1 : 0);
        sim_->removeDevice(ip);
    }

    // Over HTTP the query comes first: unanswered, refused or not a success, no set follows;
    // a set the device refuses fails.
    void clockFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("sets");
        QTest::newRow("query unanswered, connection closed") << "close" << 0;
        QTest::newRow("query answered 500") << "500" << 0;
        QTest::newRow("query answered with no JSON") << "html" << 0;
        QTest::newRow("set refused: year outside the device's range") << "year" << 1;
    }
    void clockFailures()
    {
        QFETCH(QString, fault);
        QFETCH(int, sets);
        SetProfile(1, 0);
        const std::string ip = fresh_->AddUp();
        const std::string path = "/API/SystemConfig/DateTime/Get";
        if (fault == "close")
            sim_->addFault(ip, {devsim::Fault::Close, path});
        else if (fault == "500")
            sim_->addFault(ip, {devsim::Fault::Http500, path});
        else if (fault == "html")
            sim_->addFault(ip, {devsim::Fault::WrongContentType, path});
        const devsim::ClockConfig before = sim_->device(ip).clock;
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindStream);
        d->SetDateTime(fault == "year" ? QDateTime(QDate(2045, 1, 1), QTime(1, 0), Qt::UTC)
                                       : QDateTime::currentDateTimeUtc());
        Run(d.get(), &DeviceInfo::StartSyncDateTime);
        QCOMPARE(d->GetStatus(), int(Status::Failed));
        QCOMPARE(farm_->LogCount(ip, "/API/SystemConfig/DateTime/Set"), sets);
        QCOMPARE(sim_->device(ip).clock.offsetSeconds, before.offsetSeconds);
        QVERIFY(!pages.log.For(d.get()).isEmpty());
        sim_->removeDevice(ip);
    }

    // NTP on, over the native protocol only: the device's time block read, its NTP byte
    // set and the block written back. A query the device refuses (2) or cuts (0) fails with
    // no set request; a set it refuses or cuts fails. Only the overall status tells.
    void ntp_data()
    {
        QTest::addColumn<int>("fault"); // 0 none, 1 refused, 2 connection closed
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("sets");
        QTest::addColumn<int>("status");
        QTest::newRow("switched on") << 0 << "" << 1 << int(Status::Succeeded);
        QTest::newRow("query refused (2)") << 1 << "native/queryex" << 0 << int(Status::Failed);
        QTest::newRow("query cut (0)") << 2 << "native/queryex" << 0 << int(Status::Failed);
        QTest::newRow("set refused (2)") << 1 << "native/set" << 1 << int(Status::Failed);
        QTest::newRow("set cut (0)") << 2 << "native/set" << 1 << int(Status::Failed);
    }
    void ntp()
    {
        QFETCH(int, fault);
        QFETCH(QString, path);
        QFETCH(int, sets);
        QFETCH(int, status);
        SetProfile(1, 1);
        const std::string ip = fresh_->AddUp();
        if (fault != 0)
            sim_->addFault(ip, {fault == 1 ? devsim::Fault::RefuseCommand : devsim::Fault::Close, path.toStdString(), 1});
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindDeviceInfo);
        Run(d.get(), &DeviceInfo::StartEnableNtp);
        QCOMPARE(d->overallStatus.load(), status);
        QCOMPARE(farm_->LogCount(ip, "native/set"), sets);
        QCOMPARE(sim_->device(ip).clock.ntp, status == int(Status::Succeeded));
        QVERIFY(!pages.log.For(d.get()).isEmpty());
        sim_->removeDevice(ip);
    }
};

QTEST_GUILESS_MAIN(TestChannelTasksSim)
#include "tst_channeltasks_sim.moc"
