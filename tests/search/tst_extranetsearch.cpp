// The IP-range search page against scripted range searches: which request each brand and
// protocol sends and how the typed texts go into it, the list a search publishes (sorted,
// duplicates kept, the SDK part of the record only), the generations that keep an earlier
// search's replies out of a later list, the table emptied and the earlier devices retired at
// a new search, the line that says a search was cut at the list's bound, the controls, the
// filter and the web link.
#include <QtTest>

#include "cutline.h"
#include "shippedtexts.h"
#include "testenv.h"

#include "app/pageregistry.h"
#include "batch/batchpage.h"
#include "table/tablekind.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "search/extranetsearchframe.h"
#include "search/foundlist.h"
#include "search/rangesearch.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"

#include <json/json.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One range search the page started: the request as the SDK saw it, and its callback.
struct Call {
    bool json = false;
    std::string text;                  // the JSON request
    TQPointToPointSearchRequest p2p{}; // the point-to-point request
    void* user = nullptr;

    void Reply(const char* reply) const { RangeSearch::OnJsonSearchReply(reply, user); }
    void Record(const SearchDevRsp* record) const
    {
        // The SDK hands only its 452-byte part.
        auto part = std::make_unique<char[]>(SEARCH_DEV_RSP_SDK_SIZE);
        std::memcpy(part.get(), record, SEARCH_DEV_RSP_SDK_SIZE);
        RangeSearch::OnSdkSearchRecord(reinterpret_cast<const SearchDevRsp*>(part.get()), user);
    }
    // One device by its address, over whichever request the search used.
    void Device(const std::string& ip, int analog = 0) const
    {
        if (json) {
            Json::Value v(Json::objectValue);
            v["ip"] = ip;
            v["mac addr"] = "00:11:22:33:44:55";
            v["web port"] = 8080;
            v["analogy channel number"] = analog;
            Json::StreamWriterBuilder b;
            Reply(Json::writeString(b, v).c_str());
        } else {
            SearchDevRsp r{};
            std::strncpy(r.ip, ip.c_str(), sizeof r.ip - 1);
            r.webPort = 8080;
            r.sdkAnalogNum = int8_t(analog);
            Record(&r);
        }
    }
    void End() const
    {
        if (json)
            RangeSearch::OnJsonSearchReply(nullptr, user);
        else
            RangeSearch::OnSdkSearchRecord(nullptr, user);
    }
};

std::mutex g_mutex;
std::vector<Call> g_calls;

std::int32_t ScriptedJson(const char* request, TQWrapperTextCallback onReply, void* user)
{
    if (onReply != &RangeSearch::OnJsonSearchReply)
        return TQ_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_mutex);
    Call c;
    c.json = true;
    c.text = request;
    c.user = user;
    g_calls.push_back(c);
    return TQ_OK;
}

std::int32_t ScriptedP2p(const TQPointToPointSearchRequest* request)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Call c;
    c.p2p = *request;
    c.user = request->user;
    g_calls.push_back(c);
    return TQ_OK;
}

std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void SetProfile(int company, int protocol)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
}

void DrainDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

QStringList Ips(const QList<DeviceInfo*>& devices)
{
    QStringList ips;
    for (DeviceInfo* d : devices)
        ips << d->GetIp();
    return ips;
}

} // namespace

class TestExtranetSearch : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<ExtranetsearchFrame> page_;
    QList<QUrl> opened_;

    ExtranetsearchFrame* MakePage()
    {
        page_ = std::make_unique<ExtranetsearchFrame>(DescribePage(PageExtranetSearch), CurrentBrand(), nullptr);
        return page_.get();
    }
    // Types the texts and clicks the search button (or, while a search runs and the button
    // waits, calls the page's slot); the call the page made.
    Call Search(const QString& start, const QString& stop)
    {
        const std::size_t before = Calls().size();
        page_->Form().m_pEditStaIP->setText(start);
        page_->Form().m_pEditEndIP->setText(stop);
        if (page_->Form().m_pBtnQuery->isEnabled())
            QTest::mouseClick(page_->Form().m_pBtnQuery, Qt::LeftButton);
        else
            page_->SearchExtranetDevice();
        const std::vector<Call> calls = Calls();
        if (calls.size() != before + 1)
            qFatal("the page made %d range searches", int(calls.size() - before));
        return calls.back();
    }
    // Ends the search and lets the page publish.
    void Finish(const Call& call)
    {
        call.End();
        QCoreApplication::sendPostedEvents();
    }
    QList<DeviceInfo*> TableDevices() const
    {
        QList<DeviceInfo*> out;
        CheckBoxTableModel* m = page_->Model();
        for (int i = 0; i < page_->Proxy()->rowCount(); ++i)
            out << m->GetDevice(page_->Proxy()->index(i, 0));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        RangeSearchSdkCalls().searchDevice = &ScriptedJson;
        RangeSearchSdkCalls().searchPoint2Point = &ScriptedP2p;
        SetUrlOpener([this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
    }
    void cleanupTestCase()
    {
        page_.reset();
        DeviceInfoMng::GetInstance()->ReplaceExtranetDevices({});
        DrainDeletes();
        ResetRangeSearchSdk();
        SetUrlOpener({});
    }
    void init()
    {
        SetProfile(0, 1);
        ZQAppSetting::GetInstance()->SetExitFlag(false);
        MakePage();
    }
    void cleanup()
    {
        page_.reset();
        DeviceInfoMng::GetInstance()->ReplaceExtranetDevices({});
        DrainDeletes();
    }

    // The form the main window and the style sheets name, and the page's texts.
    void form()
    {
        const Ui_ExtranetsearchFrame& ui = page_->Form();
        QCOMPARE(page_->objectName(), QStringLiteral("ExtranetsearchFrame"));
        for (const char* name : {"m_pInputIPFrame", "m_pLabelStaIP", "m_pEditStaIP", "m_pLabelEndIP", "m_pEditEndIP",
                                 "m_pBtnQuery", "m_pDeviceTableView"})
            QVERIFY2(page_->findChild<QWidget*>(QLatin1String(name)), name);
        QVERIFY(ui.m_pEditStaIP->text().isEmpty());
        QCOMPARE(ui.m_pEditStaIP->maxLength(), 16);
        QCOMPARE(ui.m_pEditEndIP->maxLength(), 16);
        QCOMPARE(ui.m_pEditStaIP->size(), QSize(100, 25));
        QCOMPARE(ui.m_pBtnQuery->size(), QSize(75, 25));
        QCOMPARE(ui.m_pLabelStaIP->text(), LangString(45));
        QCOMPARE(ui.m_pLabelEndIP->text(), LangString(160));
        QCOMPARE(ui.m_pBtnQuery->text(), LangString(10));
        QCOMPARE(page_->Model()->Kind(), int(KindExtranetSearch));
        QCOMPARE(ui.m_pDeviceTableView->columnWidth(0), 80);
        QCOMPARE(ui.m_pDeviceTableView->columnWidth(2), 90);
        QCOMPARE(ui.m_pDeviceTableView->columnWidth(4), 155);
        QCOMPARE(ui.m_pDeviceTableView->columnWidth(6), 145);
        QCOMPARE(ui.m_pDeviceTableView->columnWidth(9), 120);
    }

    // Which request a brand sends under a protocol, and the texts in it as typed: the JSON
    // request carries them whole, the point-to-point fields cut them to 15 bytes.
    void requestByBrand_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("oemType"); // empty: the point-to-point request
        QTest::addColumn<QString>("p2pStart");
        QTest::addColumn<QString>("p2pStop");
        const QString a = "192.168.1.1", b = "192.168.1.254";
        QTest::newRow("43, protocol 1") << 43 << 1 << a << b << "B52" << "" << "";
        QTest::newRow("43, protocol 0") << 43 << 0 << a << b << "B52" << "" << "";
        QTest::newRow("44, protocol 1") << 44 << 1 << a << b << "B52" << "" << "";
        QTest::newRow("42, protocol 1") << 42 << 1 << a << b << "B07" << "" << "";
        QTest::newRow("8, protocol 0") << 8 << 0 << a << b << "B09" << "" << "";
        QTest::newRow("53, protocol 0") << 53 << 0 << a << b << "B06" << "" << "";
        QTest::newRow("0, protocol 0") << 0 << 0 << a << b << "default" << "" << "";
        QTest::newRow("8, protocol 1") << 8 << 1 << a << b << "" << a << b;
        QTest::newRow("0, protocol 1") << 0 << 1 << a << b << "" << a << b;
        QTest::newRow("longest addresses, point to point")
            << 0 << 1 << "192.168.100.100" << "192.168.100.200" << "" << "192.168.100.100" << "192.168.100.200";
        QTest::newRow("one address, JSON") << 0 << 0 << a << a << "default" << "" << "";
    }
    void requestByBrand()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, oemType);
        QFETCH(QString, p2pStart);
        QFETCH(QString, p2pStop);
        SetProfile(company, protocol);
        const Call call = Search(start, stop);
        QCOMPARE(call.json, !oemType.isEmpty());
        if (call.json) {
            const Json::Value v = Parse(call.text);
            QVERIFY(v.isObject());
            QCOMPARE(v.size(), 3u);
            QCOMPARE(QString::fromStdString(v["oem type"].asString()), oemType);
            QCOMPARE(QString::fromStdString(v["start ip"].asString()), start);
            QCOMPARE(QString::fromStdString(v["stop ip"].asString()), stop);
        } else {
            QCOMPARE(int(call.p2p.kind), 7);
            QVERIFY(call.p2p.onRecord == &RangeSearch::OnSdkSearchRecord);
            QCOMPARE(QString::fromLatin1(call.p2p.startIp), p2pStart); // zero-terminated in its field
            QCOMPARE(QString::fromLatin1(call.p2p.stopIp), p2pStop);
        }
        Finish(call);
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
    }

    // A range that is not two addresses in order is refused before anything is searched:
    // the invalid-field message (104), the bad field focused, the table and controls as
    // they were.
    void invalidRange_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("focus");
        const QString a = "192.168.1.1", b = "192.168.1.254";
        QTest::newRow("empty") << 1 << "" << "" << "m_pEditStaIP";
        QTest::newRow("no stop") << 0 << a << "" << "m_pEditEndIP";
        QTest::newRow("reversed") << 0 << b << a << "m_pEditEndIP";
        QTest::newRow("reversed, point to point") << 1 << b << a << "m_pEditEndIP";
        QTest::newRow("octet above 255") << 1 << "192.168.1.256" << b << "m_pEditStaIP";
        QTest::newRow("not addresses") << 1 << "a b c" << "1.2.3" << "m_pEditStaIP";
        QTest::newRow("three octets at the stop") << 0 << a << "1.2.3" << "m_pEditEndIP";
        QTest::newRow("16 characters") << 0 << "192.168.100.1000" << "192.168.100.2000" << "m_pEditStaIP";
        QTest::newRow("blank before") << 0 << " 192.168.1.1" << b << "m_pEditStaIP";
    }
    void invalidRange()
    {
        QFETCH(int, protocol);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, focus);
        SetProfile(0, protocol);
        QStringList messages;
        BaseDialog::SetHook([&](BaseDialog& dialog) {
            if (auto* box = qobject_cast<ZQMessageBox*>(dialog.Content()))
                messages << box->TextLabel()->text();
            return int(ResultOk);
        });
        page_->show();
        QApplication::setActiveWindow(page_.get());
        QVERIFY(QTest::qWaitForWindowActive(page_.get()));
        page_->Form().m_pBtnQuery->setFocus(Qt::OtherFocusReason);
        const std::size_t before = Calls().size();
        page_->Form().m_pEditStaIP->setText(start);
        page_->Form().m_pEditEndIP->setText(stop);
        QTest::mouseClick(page_->Form().m_pBtnQuery, Qt::LeftButton);
        BaseDialog::SetHook({});
        QCOMPARE(Calls().size(), before);
        QCOMPARE(messages, QStringList{QStringLiteral("T104")});
        QVERIFY(page_->focusWidget());
        QCOMPARE(page_->focusWidget()->objectName(), focus);
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
    }

    // The published list is in address order, a device reported twice is listed twice, and
    // only the SDK part of a JSON reply reaches the device.
    void publishedList_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("JSON") << 0;
        QTest::newRow("point to point") << 1;
    }
    void publishedList()
    {
        QFETCH(int, protocol);
        SetProfile(0, protocol);
        const Call call = Search("10.0.0.1", "10.0.0.255");
        call.Device("10.0.0.20", 7);
        call.Device("10.0.0.3");
        call.Device("10.0.0.100");
        call.Device("10.0.0.3");
        QCOMPARE(page_->Model()->rowCount(), 0); // nothing shown before the end
        Finish(call);
        const QStringList expected{"10.0.0.3", "10.0.0.3", "10.0.0.20", "10.0.0.100"};
        QCOMPARE(Ips(DeviceInfoMng::GetInstance()->extranetDevices), expected);
        QCOMPARE(Ips(TableDevices()), expected);
        QVERIFY(DeviceInfoMng::GetInstance()->lanDevices.isEmpty());
        for (DeviceInfo* d : TableDevices()) {
            QCOMPARE(d->thread(), QCoreApplication::instance()->thread());
            QCOMPARE(d->searchSource, 0);
            QCOMPARE(int(d->searchInfo.analogNum), d->GetIp() == "10.0.0.20" ? (protocol == 0 ? 0 : 7) : 0);
        }
    }

    // The controls wait for the search; a new search empties the table at once and frees the
    // devices of the one before.
    void newSearchRetiresTheEarlierDevices()
    {
        ToolBarFrame toolBar(nullptr, PageDescriptions());
        page_->SetToolBar(&toolBar);
        const Call first = Search("10.0.0.1", "10.0.0.9");
        QVERIFY(!page_->Form().m_pBtnQuery->isEnabled());
        QVERIFY(toolBar.IsRunInProgress());
        first.Device("10.0.0.2");
        first.Device("10.0.0.1");
        Finish(first);
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
        QVERIFY(!toolBar.IsRunInProgress());
        QList<QPointer<DeviceInfo>> earlier;
        for (DeviceInfo* d : TableDevices())
            earlier << QPointer<DeviceInfo>(d);
        QCOMPARE(earlier.size(), 2);

        const Call second = Search("10.0.1.1", "10.0.1.9");
        QCOMPARE(page_->Model()->rowCount(), 0);
        QVERIFY(DeviceInfoMng::GetInstance()->extranetDevices.isEmpty());
        DrainDeletes();
        for (const QPointer<DeviceInfo>& d : earlier)
            QVERIFY(d.isNull());
        Finish(second);
        QCOMPARE(page_->Model()->rowCount(), 0); // a search that finds nothing publishes an empty list
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
        page_->SetToolBar(nullptr);
    }

    // Replies and the end of an earlier search never reach a later one's list, however they
    // interleave with it on the SDK's threads.
    void earlierSearchStaysOut()
    {
        const Call first = Search("10.0.0.1", "10.0.0.255");
        first.Device("10.0.0.7");
        const Call second = Search("10.0.1.1", "10.0.1.255");
        std::thread late([&] {
            for (int i = 1; i <= 50; ++i)
                first.Device("10.0.0." + std::to_string(i));
            first.End();
        });
        std::thread current([&] {
            for (int i = 1; i <= 50; ++i)
                second.Device("10.0.1." + std::to_string(i));
        });
        late.join();
        current.join();
        QCoreApplication::sendPostedEvents();
        // The earlier search's end published nothing: the page still waits.
        QVERIFY(!page_->Form().m_pBtnQuery->isEnabled());
        QCOMPARE(page_->Model()->rowCount(), 0);
        Finish(second);
        const QStringList ips = Ips(TableDevices());
        QCOMPARE(ips.size(), 50);
        for (const QString& ip : ips)
            QVERIFY2(ip.startsWith("10.0.1."), qPrintable(ip));
        QCOMPARE(Ips(DeviceInfoMng::GetInstance()->extranetDevices), ips);
    }

    // A reply that is not JSON ends the search; replies after it still add devices and a
    // later end publishes again.
    void unreadableReplyEndsTheSearch()
    {
        SetProfile(0, 0);
        const Call call = Search("10.0.0.1", "10.0.0.9");
        call.Device("10.0.0.5");
        call.Reply("{\"ip\":");
        QCoreApplication::sendPostedEvents();
        QCOMPARE(Ips(TableDevices()), QStringList{"10.0.0.5"});
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
        call.Device("10.0.0.4");
        Finish(call);
        QCOMPARE(Ips(TableDevices()), (QStringList{"10.0.0.4", "10.0.0.5"}));
    }

    // A search that lists as many devices as a list holds says so under the table once an
    // answer found no room: how many it lists and that more answered. A list exactly full says
    // nothing; a later end of the same search (after a reply that is not JSON ended it) says it
    // once an answer past the bound came. It follows a language change, and the next search
    // clears it as it starts.
    void listCutAtTheBound()
    {
        testenv::ShippedTexts english("ENU.xml");
        SetProfile(0, 0); // the JSON range search
        QLabel* line = cutline::Of(page_.get());
        QVERIFY2(line, "the page has no line for a cut list");
        const Call call = Search("10.0.0.0", "10.0.255.255");
        // The answers come on a library thread: 65,536 addresses may well answer more than a
        // list holds.
        const auto answer = [&](int from, int to, const char* end) {
            std::thread library([&] {
                for (int i = from; i < to; ++i)
                    call.Device("10.0." + std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255));
                call.Reply(end);
            });
            library.join();
            QCoreApplication::sendPostedEvents();
        };
        answer(0, kMaxSearchDevices, "not json");
        QCOMPARE(page_->Proxy()->rowCount(), kMaxSearchDevices);
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
        QVERIFY(line->isHidden());

        answer(kMaxSearchDevices, kMaxSearchDevices + 1, nullptr);
        QCOMPARE(page_->Proxy()->rowCount(), kMaxSearchDevices);
        cutline::CheckSaysCut(page_.get(), line);
        if (QTest::currentTestFailed())
            return;

        const Call next = Search("10.0.0.1", "10.0.0.9");
        QVERIFY(line->isHidden());
        next.Device("10.0.0.5");
        Finish(next);
        QCOMPARE(page_->Proxy()->rowCount(), 1);
        QVERIFY(line->isHidden());
    }

    // A library that refuses the call without calling back leaves no search hanging.
    void refusedCallEndsAtOnce()
    {
        RangeSearchSdkCalls().searchPoint2Point = [](const TQPointToPointSearchRequest*) {
            return std::int32_t(TQ_ERR_NOT_INITIALISED);
        };
        page_->Form().m_pEditStaIP->setText("10.0.0.1");
        page_->Form().m_pEditEndIP->setText("10.0.0.9");
        QTest::mouseClick(page_->Form().m_pBtnQuery, Qt::LeftButton);
        RangeSearchSdkCalls().searchPoint2Point = &ScriptedP2p;
        QCoreApplication::sendPostedEvents();
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
        QCOMPARE(page_->Model()->rowCount(), 0);
    }

    // Callbacks after the exit flag or after the page is gone change nothing.
    void lateCallbacks()
    {
        const Call call = Search("10.0.0.1", "10.0.0.9");
        ZQAppSetting::GetInstance()->SetExitFlag(true);
        call.Device("10.0.0.1");
        ZQAppSetting::GetInstance()->SetExitFlag(false);
        QVERIFY(page_->Engine()->ResultList().isEmpty());
        const int live = DeviceInfo::LiveCount();
        page_.reset();
        std::thread t([&] {
            call.Device("10.0.0.2");
            call.End();
        });
        t.join();
        DrainDeletes();
        QCOMPARE(DeviceInfo::LiveCount(), live);
    }

    // The web link of the IP column follows the device's HTTPS box; the filter maps brand
    // 42's columns first.
    void linkAndFilter()
    {
        const Call call = Search("10.0.0.1", "10.0.0.9");
        call.Device("10.0.0.8");
        Finish(call);
        DeviceInfo* d = TableDevices().value(0);
        QVERIFY(d);
        opened_.clear();
        page_->onClickTableView(page_->Proxy()->index(0, 1));
        d->httpsCheck = Qt::Checked;
        page_->onClickTableView(page_->Proxy()->index(0, 1));
        page_->onClickTableView(page_->Proxy()->index(0, 3)); // another column opens nothing
        QCOMPARE(opened_, (QList<QUrl>{QUrl("http://10.0.0.8:8080"), QUrl("https://10.0.0.8:443")}));
        QCOMPARE(page_->LinkFor(d), DeviceLink(BatchPageTraits::Link::HttpsWhenBoxChecked, d, BrandProfileFor(0)));

        // The filter maps by the brand the page was made with.
        SetProfile(42, 1);
        {
            ExtranetsearchFrame brand42(DescribePage(PageExtranetSearch), CurrentBrand(), nullptr);
            brand42.SetFilterKeyColumn(4);
            QCOMPARE(brand42.Proxy()->filterKeyColumn(),
                     BatchPage::MapFilterColumn(BatchPageTraits::FilterRemap::ExtranetSearch, BrandProfileFor(42), 4));
        }
        page_->SetFilterText("10.0.0.9");
        page_->SetFilterKeyColumn(1);
        QCOMPARE(page_->Proxy()->rowCount(), 0);
        page_->SetFilterText(QString());
        QCOMPARE(page_->Proxy()->rowCount(), 1);
    }

    // The registry makes the page for its row.
    void registryRow()
    {
        const PageRegistryRow& row = PageRegistry().at(std::size_t(PageExtranetSearch));
        std::unique_ptr<ToolPage> made(row.make(row.description, CurrentBrand(), nullptr));
        QVERIFY(dynamic_cast<ExtranetsearchFrame*>(made.get()));
        QCOMPARE(made->Widget()->objectName(), QStringLiteral("ExtranetsearchFrame"));
    }
};

QTEST_MAIN(TestExtranetSearch)
#include "tst_extranetsearch.moc"
