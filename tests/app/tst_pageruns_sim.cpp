// Every device a page queues ends with an outcome in that page's status column. The walk
// presses every action of every registered page that queues devices, under each protocol it
// runs under, over devices that are each refused before their operation starts: one that is
// not reachable (nothing serves its address), one that refuses the account (another
// password) and one that is already active (listed as waiting for its first password,
// activated since). When the run is over no row is left on "Please wait..." (4) or blank,
// and the page and the tool bar are back. A page the walk does not know fails the walk: a
// new page names how its runs start here, and its actions cover every operation it queues.

#include "app/pageregistry.h"
#include "pagepresses.h"
#include "batch/batchpage.h"
#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "pages/defaultselection.h"
#include "pages/filechooser.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "simdevices.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/basedialog.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"
#include "suitenets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace pagefixture;
using namespace pagewalks;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const std::string& tail)
{
    return testnet::Net("tst_pageruns_sim", TQ_TEST_VARIANT, tail);
}

constexpr char kOtherPassword[] = "Other999x";

} // namespace

class TestPageRunsSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    devsim::DeviceSetup unreachable_, refusing_, active_;
    QString importPath_;
    QStringList messages_;

    // The three devices as a search lists them: fresh objects each time, the one already
    // active listed as waiting for its first password.
    QList<DeviceInfo*> ListDevices()
    {
        devsim::DeviceSetup waiting = active_;
        waiting.activated = false;
        QList<DeviceInfo*> lan{testenv::FromSim(unreachable_), testenv::FromSim(refusing_), testenv::FromSim(waiting)};
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(lan);
        return lan;
    }
    static QList<DeviceInfo*> Listed(ToolPage* page)
    {
        CheckBoxTableModel* model = ModelOf(page);
        QList<DeviceInfo*> listed;
        for (int row = 0; row < model->GetProxyModel()->rowCount(); ++row)
            listed << model->GetDevice(model->GetProxyModel()->index(row, 0));
        return listed;
    }
    // What each device of the run shows, for a failure's message.
    static QString Rows(ToolPage* page, const QList<DeviceInfo*>& devices)
    {
        QString out;
        for (DeviceInfo* d : devices)
            out += QStringLiteral("\n  %1: status %2, operation %3, busy %4")
                       .arg(d->GetIp())
                       .arg(ModelOf(page)->StatusOf(d))
                       .arg(d->currentOp.load())
                       .arg(d->busy.load());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        QVERIFY(StartSimPages(40, Net("0.1"), farm_, sim_, toolBar_));
        NetworkTarget() = {QString::fromStdString(Net("1.60")), QString::fromStdString(Net("1.254"))};

        devsim::DeviceSetup s;
        s.users = {{"admin", kOtherPassword}};
        s.rules.lockAfterFailures = 0; // refused every time, never blocked
        s.rebootMs = 200;
        refusing_ = AddDevice(sim_, s, Net("1.2"), "WALK-W", "KEY-W");
        active_ = AddDevice(sim_, s, Net("1.3"), "WALK-A", "KEY-A");
        QVERIFY(farm_->WaitUp(refusing_.ip, 10000) && farm_->WaitUp(active_.ip, 10000));
        // Nothing serves this one: a record of its own, no device behind it.
        unreachable_ = refusing_;
        unreachable_.ip = Net("1.1");
        unreachable_.mac = "02:00:5e:84:01:01";
        unreachable_.devId = "WALK-U";
        unreachable_.devEnc = "KEY-U";
        QVERIFY(!sim_->isUp(unreachable_.ip));

        WritePack(dir_.filePath(QStringLiteral("walk.sw")), "*");
        importPath_ = dir_.filePath(QStringLiteral("walk.txt"));
        std::ofstream(importPath_.toStdString()) << "{\"config\":1}";
        filechooser::SetChooser([this](filechooser::Mode mode, const QString&, const QString&, const QString&) {
            return mode == filechooser::Mode::Open ? importPath_ : QString();
        });
        BaseDialog::SetHook(AnswerDialogs(&messages_));
    }
    void cleanupTestCase()
    {
        EndWalk(toolBar_, farm_);
    }
    void init() { messages_.clear(); }

    // The walk names every page of the registry, and the actions of a batch page together
    // run every operation the page queues.
    void walkCoversEveryPage()
    {
        const auto& walks = Walks();
        for (const PageRegistryRow& row : PageRegistry()) {
            const auto it = walks.find(row.description.page);
            QVERIFY2(it != walks.end(), qPrintable(QStringLiteral("%1: add how its runs start to the walk")
                                                        .arg(QLatin1String(row.description.name))));
            std::unique_ptr<ToolPage> page(row.make(row.description, CurrentBrand(), nullptr));
            std::set<int> walked;
            for (const Action& a : it->second)
                walked.insert(a.ops.begin(), a.ops.end());
            if (BatchPage* batch = AsBatch(page.get())) {
                // What the page starts; the steps a device's chain goes on with have no starter.
                std::set<int> started;
                for (int op : batch->Traits().operations)
                    if (FindDeviceOp(op) && FindDeviceOp(op)->starter)
                        started.insert(op);
                QCOMPARE(walked, started);
            } else {
                QCOMPARE(!walked.empty(), dynamic_cast<SearchFrame*>(page.get()) != nullptr);
            }
        }
    }

    void everyQueuedRowEnds_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("protocol");
        const auto& walks = Walks();
        for (const PageRegistryRow& row : PageRegistry()) {
            const auto it = walks.find(row.description.page);
            if (it == walks.end())
                continue; // walkCoversEveryPage names it
            for (int i = 0; i < int(it->second.size()); ++i)
                for (int protocol : it->second[std::size_t(i)].protocols)
                    QTest::addRow("%s: %s, protocol %d", row.description.name, it->second[std::size_t(i)].name,
                                  protocol)
                        << int(row.description.page) << i << protocol;
        }
    }
    void everyQueuedRowEnds()
    {
        QFETCH(int, page);
        QFETCH(int, action);
        QFETCH(int, protocol);
        const Action& a = Walks().at(page)[std::size_t(action)];
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        std::unique_ptr<ToolPage> made = MakePage(page, toolBar_.get());
        ToolPage* p = made.get();
        const QList<DeviceInfo*> lan = ListDevices();
        List(p, lan);
        // Activated since the search listed it (an earlier run, or elsewhere).
        lan.last()->MarkActivated();
        if (a.prepare)
            a.prepare(p->Widget());
        QPushButton* button = p->Widget()->findChild<QPushButton*>(QLatin1String(a.button));
        QVERIFY2(button, a.button);
        QVERIFY(button->isEnabled());

        const QList<DeviceInfo*> listed = Listed(p);
        QVERIFY(!listed.isEmpty());
        const BatchRun* run = RunOf(p);
        for (const QList<DeviceInfo*>& devices : Presses(a, listed)) {
            QCOMPARE(CheckListed(p, devices), devices.size());
            const quint64 before = run->RunNumber();
            QVERIFY(Press(p, button));
            QVERIFY2(run->RunNumber() == before + 1 && run->RunList().size() == devices.size(),
                     qPrintable(QStringLiteral("nothing queued; messages: ") + messages_.join(QStringLiteral(", "))));
            if (!testenv::WaitFor([&] { return RunOver(p, button, lan, toolBar_.get()); }, 90000))
                QFAIL(qPrintable(QStringLiteral("the run did not end:") + Rows(p, devices)));
            for (DeviceInfo* d : devices) {
                const int status = ModelOf(p)->StatusOf(d);
                QVERIFY2(status != Status::PleaseWait && status != Status::Blank,
                         qPrintable(QStringLiteral("no outcome:") + Rows(p, {d})));
                QVERIFY2(a.ops.count(d->currentOp.load()), qPrintable(Rows(p, {d})));
            }
        }
        // Every device was refused: none of them went on to work.
        QCOMPARE(sim_->device(refusing_.ip).users.front().password, std::string(kOtherPassword));
        QCOMPARE(sim_->device(active_.ip).users.front().password, std::string(kOtherPassword));
        made.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestPageRunsSim)
#include "tst_pageruns_sim.moc"
