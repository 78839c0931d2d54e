// The stream and clock page and the OSD page with a worker pool that records what they queue:
// their refusals, the reference values a stream set copies (over either transport), the one
// moment a clock or OSD set hands every device, the grouping of a device type by a click, the
// OSD page's sliders and edits kept in step, the channel name's fit, and its two layouts.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "device/workthreadpool.h"
#include "pagefixture.h"
#include "pages/osdconfig.h"
#include "pages/streamconfigframe.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace pagefixture;

namespace {

ZQAppSetting* Setting() { return ZQAppSetting::GetInstance(); }

using Starter = void (*)(DeviceInfo*);

// What a queued device held when its task was queued.
struct Queued {
    DeviceInfo* device;
    Starter starter;
    QString user, password;
    int streamKind;
    QString frameRate, codec, resolution;
    int bitrate, customBitrate, customMode;
    QDateTime time;
    std::array<int, 4> osd;
    QString name;
};

Queued Take(const WorkTask& task, int)
{
    const OperationInput& in = InputOf(task);
    return {task.device, StarterOf(task), in.user, in.password, in.streamKind, in.frameRateText,
            in.codecText, in.resolutionText, in.bitrate, in.customBitrate, in.customBitrateMode,
            in.dateTime, in.osdValues, in.osdChannelName};
}
using RecordingPool = TaskRecorder<Queued, Take>;

qint64 g_now = 0;
qint64 FixedNow() { return g_now; }

template <class P>
using Bench = PageBench<P, RecordingPool, Messages>;

void Queried(DeviceInfo* d, int i)
{
    d->frameRateText = QString::number(10 + i);
    d->codecText = QStringLiteral("H265");
    d->resolutionText = QStringLiteral("1280*720");
    d->bitrateIndex = 17;
    d->bitrate = 1024 + i;
    d->customBitrate = 3000 + i;
    d->customBitrateMode = i % 2;
    d->RecordShownStream(); // what a query read and the row shows
}

} // namespace

class TestChannelPages : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        Setting()->defaultUser = QStringLiteral("admin");
        Setting()->defaultPassword = QStringLiteral("Admin123");
        g_now = QDateTime(QDate(2026, 3, 1), QTime(7, 8, 9)).toMSecsSinceEpoch();
        SetClockForTesting(&FixedNow);
    }
    void cleanupTestCase() { SetClockForTesting(nullptr); }
    void init()
    {
        Setting()->companyId = 1;
        Setting()->curProtocol = 1;
    }

    // ---- Stream and clock page ----

    // Each button's refusals, in their order; nothing is queued after a refusal. The clock
    // asks for no credentials.
    void streamRefusals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("stream");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("queued");
        QTest::newRow("query, nothing checked") << "query" << false << "x" << 1 << 0 << "T51" << 0;
        QTest::newRow("query, no password") << "query" << true << "" << 1 << 0 << "T222" << 0;
        QTest::newRow("query, mobile under protocol 1") << "query" << true << "x" << 56 << 2 << "T261" << 0;
        QTest::newRow("set, mobile under protocol 1") << "set" << true << "x" << 56 << 2 << "T261" << 0;
        QTest::newRow("set, no password") << "set" << true << "" << 1 << 0 << "T222" << 0;
        QTest::newRow("clock, nothing checked") << "time" << false << "x" << 1 << 0 << "T51" << 0;
        QTest::newRow("clock, no password") << "time" << true << "" << 1 << 0 << "" << 3;
        QTest::newRow("query, sub stream") << "query" << true << "x" << 1 << 1 << "" << 3;
    }
    void streamRefusals()
    {
        QFETCH(QString, button);
        QFETCH(bool, check);
        QFETCH(QString, password);
        QFETCH(int, company);
        QFETCH(int, stream);
        QFETCH(QString, message);
        QFETCH(int, queued);
        Setting()->companyId = company;
        Bench<StreamConfigFrame> b(PageStreamConfig, 3);
        if (check)
            b.CheckAll();
        const Ui_StreamConfigFrame& ui = b.page->Form();
        ui.m_pEditPassword->setText(password);
        ui.m_pStreamComBox->setCurrentIndex(stream);
        QCOMPARE(ui.m_pStreamComBox->currentIndex(), stream);
        QPushButton* clicked = button == "query" ? ui.m_pBtnQuery : button == "set" ? ui.m_pBtnSet : ui.m_pBtnSetTime;
        clicked->click();
        QCOMPARE(b.answers.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(b.pool.Tasks().size(), queued);
        for (const Queued& q : b.pool.Tasks()) {
            QCOMPARE(q.streamKind, stream);
            QCOMPARE(b.page->StatusOf(q.device), 4);
        }
        QCOMPARE(clicked->isEnabled(), queued == 0);
    }

    // The stream box offers the mobile stream only to its brands.
    void streamItems_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("items");
        QTest::newRow("default") << 1 << 2;
        QTest::newRow("43") << 43 << 3;
        QTest::newRow("56") << 56 << 3;
        QTest::newRow("57") << 57 << 2;
    }
    void streamItems()
    {
        QFETCH(int, company);
        QFETCH(int, items);
        Setting()->companyId = company;
        Bench<StreamConfigFrame> b(PageStreamConfig, 1);
        QCOMPARE(b.page->Form().m_pStreamComBox->count(), items);
        QCOMPARE(b.page->Form().m_pStreamComBox->itemText(1), QStringLiteral("T173"));
    }

    // Over the native protocol a set copies the first checked device's values, queried or
    // not, into every device of the run.
    void nativeSetCopiesFirstChecked()
    {
        Bench<StreamConfigFrame> b(PageStreamConfig, 4, Queried);
        Check(*b.page, {b.devices.list[2], b.devices.list[0], b.devices.list[3]});
        b.page->Form().m_pStreamComBox->setCurrentIndex(1);
        b.page->Form().m_pBtnSet->click();
        QCOMPARE(b.answers.Texts(), QStringList());
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 3);
        const DeviceInfo* first = b.page->RunList().first();
        for (const Queued& q : tasks) {
            QVERIFY(q.starter == &DeviceInfo::StartStreamSet);
            QCOMPARE(q.streamKind, 1);
            QCOMPARE(RecordedInput(q.device).frameRate, first->frameRateText.toInt());
            QCOMPARE(RecordedInput(q.device).sdkResolutionText, QStringLiteral("1280*720"));
            QCOMPARE(RecordedInput(q.device).codecIndex, 1);
            QCOMPARE(q.bitrate, b.page->Reference().bitrate);
            QCOMPARE(q.customMode, b.page->Reference().customBitrateMode);
        }
        QCOMPARE(b.page->Reference().frameRateText, first->frameRateText);
    }

    // Over the HTTP interface the reference is the device that reported last; a set needs
    // one of the stream chosen, with a frame rate and a codec.
    void httpReference_data()
    {
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("reportedStream");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("codec");
        QTest::addColumn<bool>("refused");
        QTest::newRow("before any report") << false << 0 << 0 << true << true;
        QTest::newRow("main reported, sub chosen") << true << 0 << 1 << true << true;
        QTest::newRow("no codec reported") << true << 1 << 1 << false << true;
        QTest::newRow("sub reported, sub chosen") << true << 1 << 1 << true << false;
    }
    void httpReference()
    {
        QFETCH(bool, reported);
        QFETCH(int, reportedStream);
        QFETCH(int, chosen);
        QFETCH(bool, codec);
        QFETCH(bool, refused);
        Setting()->curProtocol = 0;
        Bench<StreamConfigFrame> b(PageStreamConfig, 3);
        DeviceInfo* source = b.devices.list[1];
        if (reported) {
            Queried(source, 5);
            source->streamKind = reportedStream;
            if (!codec)
                source->codecText.clear();
            source->RecordShownStream(); // what the query read
            source->currentOp = OpStreamQuery;
            // A report from a worker thread, as a finished query sends it.
            std::thread([&] { b.page->OnTaskFinished(source, ReportOf(source, false)); }).join();
        }
        b.CheckAll();
        b.page->Form().m_pStreamComBox->setCurrentIndex(chosen);
        b.page->Form().m_pBtnSet->click();
        QCOMPARE(b.answers.Texts(), refused ? QStringList{"T193"} : QStringList());
        QCOMPARE(b.pool.Tasks().size(), refused ? 0 : 3);
        for (const Queued& q : b.pool.Tasks()) {
            QCOMPARE(q.frameRate, QStringLiteral("15"));
            QCOMPARE(q.resolution, QStringLiteral("1280*720"));
            QCOMPARE(q.customBitrate, 3005);
            QCOMPARE(q.customMode, 1);
            QCOMPARE(q.password, QStringLiteral("Admin123"));
        }
    }

    // After a clock set over HTTP the reference values are the cleared ones: the next stream
    // set is refused until a query reports again.
    void httpClockClearsReference()
    {
        Setting()->curProtocol = 0;
        Bench<StreamConfigFrame> b(PageStreamConfig, 2, Queried);
        b.page->OnTaskFinished(b.devices.list[0], ReportOf(b.devices.list[0], false));
        b.CheckAll();
        b.page->Form().m_pBtnSetTime->click();
        QCOMPARE(b.pool.Tasks().size(), 2);
        for (DeviceInfo* d : b.devices.list) {
            d->currentOp = OpSyncDateTime; // what the starter records
            b.page->OnTaskFinished(d, ReportOf(d, true));
        }
        QCoreApplication::sendPostedEvents(b.page.get());
        QVERIFY(b.page->Form().m_pBtnSet->isEnabled());
        b.page->Form().m_pBtnSet->click();
        QCOMPARE(b.answers.Texts(), QStringList{"T193"});
        QCOMPARE(b.pool.Tasks().size(), 2);
    }

    // The clock set hands every device the same moment: the press of the button.
    void clockUsesOneMoment()
    {
        Bench<StreamConfigFrame> b(PageStreamConfig, 5);
        b.CheckAll();
        b.page->Form().m_pBtnSetTime->click();
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 5);
        for (const Queued& q : tasks) {
            QVERIFY(q.starter == &DeviceInfo::StartSyncDateTime);
            QCOMPARE(q.time, QDateTime::fromMSecsSinceEpoch(g_now));
        }
    }

    // A click on a cell puts the devices of the clicked one's type right behind it; with
    // checked devices that do not include it, the former order comes back.
    void groupByType_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QList<int>>("order");
        // Types: 0 A, 1 B, 2 A, 3 B, 4 A; clicked: row 3 (type B).
        QTest::newRow("nothing checked") << QList<int>{} << QList<int>{3, 1, 0, 2, 4};
        QTest::newRow("clicked among the checked") << QList<int>{3, 4} << QList<int>{3, 1, 0, 2, 4};
        QTest::newRow("clicked not checked") << QList<int>{0} << QList<int>{0, 1, 2, 3, 4};
    }
    void groupByType()
    {
        QFETCH(QList<int>, checked);
        QFETCH(QList<int>, order);
        Bench<StreamConfigFrame> b(PageStreamConfig, 5, [](DeviceInfo* d, int i) {
            CopyLatin1(i % 2 ? QStringLiteral("B") : QStringLiteral("A"), d->searchInfo.devType,
                       sizeof d->searchInfo.devType);
        });
        for (int r : checked)
            Check(*b.page, {b.devices.list[r]});
        b.page->onClickTableView(b.page->Proxy()->index(ProxyRow(*b.page, b.devices.list[3]), 3));
        QCOMPARE(b.page->ClickedType(), QStringLiteral("B"));
        QList<int> got;
        for (DeviceInfo* d : b.page->Model()->ShownDevices())
            got << b.devices.list.indexOf(d);
        QCOMPARE(got, order);
        QList<DeviceInfo*> nowChecked;
        b.page->Model()->GetCheckedList(nowChecked);
        QCOMPARE(nowChecked.size(), checked.size());
    }

    // ---- OSD page ----

    // Edits and sliders kept in step: a number past the bound becomes the bound, other
    // characters drop out, a slider moved writes its value.
    void osdPositions_data()
    {
        QTest::addColumn<int>("which"); // 0 name X, 1 name Y, 2 date X, 3 date Y
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("slider");
        QTest::newRow("999 in X") << 0 << "999" << "486" << 486;
        QTest::newRow("600 in Y") << 1 << "600" << "551" << 551;
        QTest::newRow("12a0 in date X") << 2 << "12a0" << "120" << 120;
        QTest::newRow("empty in date Y") << 3 << "" << "" << 0;
        QTest::newRow("-5 in X") << 0 << "-5" << "5" << 5;
        QTest::newRow("digits past an int") << 1 << "99999999999" << "551" << 551;
    }
    void osdPositions()
    {
        QFETCH(int, which);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, slider);
        Bench<OSDConfig> b(PageOSDConfig, 1);
        const Ui_OSDConfig& ui = b.page->Form();
        QLineEdit* edits[] = {ui.m_pEditXvalue, ui.m_pEditYValue, ui.m_pEditDateXvalue, ui.m_pEditdateYValue};
        QSlider* sliders[] = {b.page->GetChnXSlider(), b.page->GetChnYSlider(), b.page->GetDateXSlider(),
                              b.page->GetDateYSlider()};
        edits[which]->setMaxLength(32767); // as pasted text may be
        edits[which]->setText(typed);
        QCOMPARE(edits[which]->text(), shown);
        QCOMPARE(sliders[which]->value(), slider);
        sliders[which]->setValue(17);
        QCOMPARE(edits[which]->text(), QStringLiteral("17"));
        QCOMPARE(sliders[which]->property(kClickToPositionProperty).toBool(), true);
    }

    void channelNameFit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("40 Latin letters") << QString(40, 'a') << QString(31, 'a');
        QTest::newRow("11 ideographs") << QString(11, QChar(0x4E00)) << QString(10, QChar(0x4E00));
        QTest::newRow("10 ideographs and 2 letters")
            << QString(10, QChar(0x9FA5)) + "xy" << QString(10, QChar(0x9FA5)) + "x";
        QTest::newRow("outside the ideograph range weighs 1") << QString(31, QChar(0x3042)) << QString(31, QChar(0x3042));
        QTest::newRow("short") << "Gate" << "Gate";
    }
    void channelNameFit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        Bench<OSDConfig> b(PageOSDConfig, 1);
        QLineEdit* edit = b.page->Form().m_pEditChnName;
        edit->setText(QString());
        // Typed one character at a time (insert counts as the user's edit).
        for (const QChar c : typed)
            edit->insert(QString(c));
        QCOMPARE(edit->text(), kept);
    }

    void osdLayouts()
    {
        Bench<OSDConfig> b(PageOSDConfig, 1);
        // Made in two rows: a page not shown asks the main window for no more than a
        // screen 1366 pixels wide gives its pages.
        QCOMPARE(b.page->LayoutMode(), 1);
        QVERIFY(b.page->minimumSizeHint().width() <= 1346);
        b.page->resize(1580, 435);
        b.page->show();
        QTRY_COMPARE(b.page->LayoutMode(), 0);
        b.page->resize(1579, 435);
        b.page->show();
        QTRY_COMPARE(b.page->LayoutMode(), 1);
        const Ui_OSDConfig& ui = b.page->Form();
        QTRY_VERIFY(ui.m_SldDateY->y() > ui.m_SldY->y());
        b.page->resize(1580, 435);
        QTRY_COMPARE(b.page->LayoutMode(), 0);
        QTRY_COMPARE(ui.m_SldDateY->y(), ui.m_SldY->y());
    }

    // A language change puts the four positions back to 0.
    void osdLanguageResets()
    {
        Bench<OSDConfig> b(PageOSDConfig, 1);
        b.page->Form().m_pEditXvalue->setText(QStringLiteral("40"));
        b.page->GetDateYSlider()->setValue(300);
        QEvent changed{QEvent::Type(EventLanguageChanged)}; // sent, not posted: stays ours
        QCoreApplication::sendEvent(b.page.get(), &changed);
        QCOMPARE(b.page->GetChnXSlider()->value(), 0);
        QCOMPARE(b.page->Form().m_pEditdateYValue->text(), QStringLiteral("0"));
    }

    // Only single-channel devices are listed; a set hands every device the same name,
    // positions and moment; the refusals come first.
    void osdSet()
    {
        Bench<OSDConfig> b(PageOSDConfig, 4, [](DeviceInfo* d, int i) {
            if (i == 3)
                d->searchInfo.channelNum = 4;
        });
        QCOMPARE(b.page->Model()->rowCount(), 3);
        const Ui_OSDConfig& ui = b.page->Form();
        ui.m_pBtnSet->click();
        QCOMPARE(b.answers.Texts(), QStringList{"T51"});
        b.CheckAll();
        ui.m_pEditUserName->clear();
        ui.m_pBtnQuery->click();
        QCOMPARE(b.answers.Texts(), QStringList({"T51", "T222"}));
        ui.m_pEditUserName->setText(QStringLiteral("admin"));
        ui.m_pEditXvalue->setText(QStringLiteral("10"));
        ui.m_pEditYValue->setText(QStringLiteral("20"));
        ui.m_pEditDateXvalue->setText(QStringLiteral("30"));
        ui.m_pEditdateYValue->setText(QStringLiteral("40"));
        ui.m_pEditChnName->setText(QStringLiteral("Gate"));
        ui.m_pBtnSet->click();
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 3);
        for (const Queued& q : tasks) {
            QVERIFY(q.starter == &DeviceInfo::StartOsdSet);
            QCOMPARE(q.osd, (std::array<int, 4>{10, 20, 30, 40}));
            QCOMPARE(q.name, QStringLiteral("Gate"));
            QCOMPARE(q.time, QDateTime::fromMSecsSinceEpoch(g_now));
            QCOMPARE(b.page->StatusOf(q.device), 4);
        }
        // The buttons wait for the run; the edits and sliders do not.
        QVERIFY(!ui.m_pBtnSet->isEnabled() && !ui.m_pBtnQuery->isEnabled());
        QVERIFY(ui.m_pEditChnName->isEnabled() && ui.m_SldX->isEnabled());
    }
};

QTEST_MAIN(TestChannelPages)
#include "tst_channelpages.moc"
