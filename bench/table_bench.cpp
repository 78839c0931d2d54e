// The device table at 10,000 rows, sorted by IP with a filter active, against a plain
// QStandardItemModel of the same texts behind a plain QSortFilterProxyModel:
//   - GUI-thread time of a row refresh posted from 8 worker threads (flushed together)
//     against setData of one row's status cell;
//   - sorting the whole table (no filter) by IP against the plain proxy's text sort;
//   - filtering the whole table (sorted by IP) against the plain proxy's filter;
//   - a page queuing a run over as many devices as a search lists (it takes their reports)
//     against putting the same devices in a plain set.
#include "batch/batchrun.h"
#include "core/appsetting.h"
#include "device/devicehooks.h"
#include "device/deviceinfo.h"
#include "search/foundlist.h"
#include "table/checkboxtablemodel.h"
#include "table/tablekind.h"
#include "table/tableviewsortproxy.h"
#include "tabledevices.h"

#include <QApplication>
#include <QHash>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kDevices = 10000;
constexpr int kRefreshes = 10000;
constexpr int kWorkers = 8;
const QRegExp kFilter(QStringLiteral("10\\.0\\.[0-9]*[02468]\\."), Qt::CaseInsensitive); // about half the rows

// Different texts in every row: addresses spread over the range, not in sorted order.
QList<DeviceInfo*> MakeDevices(TestDevices& devs)
{
    QList<DeviceInfo*> out = devs.AddMany(kDevices);
    std::mt19937 rng(7);
    for (DeviceInfo* d : out)
        TestDevices::SetIp(d, QStringLiteral("10.%1.%2.%3").arg(rng() % 4).arg(rng() % 40).arg(rng() % 254 + 1));
    return out;
}

struct Ours {
    TestDevices devs;
    QObject parent;
    CheckBoxTableModel* model;
    TableViewSortProxy* proxy;
    QList<DeviceInfo*> devices;
    Ours()
    {
        ZQAppSetting::GetInstance()->companyId = 0;
        devices = MakeDevices(devs);
        model = new CheckBoxTableModel(&parent, KindSearch, 0, SelectSearch);
        proxy = model->GetProxyModel();
        model->SetDeviceList(devices);
        proxy->setFilterKeyColumn(1);
    }
};

struct Plain {
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    explicit Plain(const Ours& ours) : model(kDevices, ours.model->columnCount())
    {
        for (int r = 0; r < kDevices; ++r)
            for (int c = 0; c < ours.model->columnCount(); ++c)
                model.setItem(r, c, new QStandardItem(ours.model->data(ours.model->index(r, c)).toString()));
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        proxy.setFilterKeyColumn(1);
    }
};

std::vector<int> RandomRows(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int> rows(size_t(n), 0);
    for (int& r : rows)
        r = int(rng() % kDevices);
    return rows;
}

void BM_RefreshOurs(benchmark::State& state)
{
    Ours t;
    t.proxy->sort(1);
    t.proxy->setFilterRegExp(kFilter);
    const std::vector<int> rows = RandomRows(kRefreshes, 11);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<QThread>> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back(QThread::create([&, w] {
                for (int i = w; i < kRefreshes; i += kWorkers)
                    t.model->PostRefresh(t.devices[rows[size_t(i)]]);
            }));
            workers.back()->start();
        }
        for (auto& w : workers)
            w->wait();
        state.ResumeTiming();
        // Everything the GUI thread does for these refreshes: the queued timer start and
        // the flush of the marked rows.
        QCoreApplication::processEvents();
        t.model->FlushRefreshes();
    }
    state.counters["refreshes"] = kRefreshes;
}

void BM_RefreshPlain(benchmark::State& state)
{
    Ours ours;
    Plain p(ours);
    p.proxy.sort(1);
    p.proxy.setFilterRegExp(kFilter);
    const std::vector<int> rows = RandomRows(kRefreshes, 11);
    const int status = p.model.columnCount() - 1;
    int round = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("status %1").arg(++round);
        for (int row : rows)
            p.model.item(row, status)->setData(text, Qt::DisplayRole);
    }
    state.counters["refreshes"] = kRefreshes;
}

template <typename Proxy>
void TimedSort(benchmark::State& state, Proxy& proxy)
{
    for (auto _ : state) {
        state.PauseTiming();
        proxy.sort(-1);
        state.ResumeTiming();
        proxy.sort(1, Qt::AscendingOrder);
    }
}

// The whole table, no filter: all 10,000 rows are sorted.
void BM_SortOurs(benchmark::State& state)
{
    Ours t;
    TimedSort(state, *t.proxy);
}

void BM_SortPlain(benchmark::State& state)
{
    Ours ours;
    Plain p(ours);
    TimedSort(state, p.proxy);
}

void BM_FilterOurs(benchmark::State& state)
{
    Ours t;
    t.proxy->sort(1);
    for (auto _ : state) {
        state.PauseTiming();
        t.proxy->setFilterRegExp(QRegExp());
        t.model->UpdateShowList();
        state.ResumeTiming();
        t.proxy->setFilterRegExp(kFilter);
        t.model->UpdateShowList(); // what a page does after changing the filter
    }
}

void BM_FilterPlain(benchmark::State& state)
{
    Ours ours;
    Plain p(ours);
    p.proxy.sort(1);
    for (auto _ : state) {
        state.PauseTiming();
        p.proxy.setFilterRegExp(QRegExp());
        state.ResumeTiming();
        p.proxy.setFilterRegExp(kFilter);
    }
}

// A page that takes the reports of the devices it queues and does nothing with them.
class QuietPage : public DevicePage {
public:
    void OnTaskFinished(DeviceInfo*, const DeviceReport&) override {}
};

// A run queued over every device a search can list, as a page queues a run whose inputs are
// the same for every device: the run's order (its inputs, the run's report link), kept by
// device as a page keeps it, and each device's job, which takes the order and the device's
// place in line for its session slot (given up as the jobs go unrun).
void BM_QueueReportsOurs(benchmark::State& state)
{
    TestDevices devs;
    const QList<DeviceInfo*> devices = devs.AddMany(kMaxSearchDevices);
    QuietPage page;
    const LoginParam login{QStringLiteral("admin"), QStringLiteral("Admin123")};
    for (auto _ : state) {
        ReportedDevices reported(&page);
        auto order = std::make_shared<OperationOrder>();
        order->reportTo = reported.LinkFor(1); // the run's
        order->input.SetTaskParam(login);
        QHash<DeviceInfo*, std::shared_ptr<OperationOrder>> orders;
        orders.reserve(devices.size());
        for (DeviceInfo* d : devices)
            orders.insert(d, order);
        std::vector<std::function<void(DeviceInfo*)>> jobs;
        jobs.reserve(std::size_t(devices.size()));
        for (DeviceInfo* d : devices)
            jobs.push_back(DeviceInfo::QueuedStart(d, &DeviceInfo::StartReboot, orders.take(d)));
        jobs.clear();
        reported.StopAll();
    }
    state.counters["devices"] = kMaxSearchDevices;
}

void BM_QueueReportsPlain(benchmark::State& state)
{
    TestDevices devs;
    const QList<DeviceInfo*> devices = devs.AddMany(kMaxSearchDevices);
    for (auto _ : state) {
        QSet<DeviceInfo*> held;
        for (DeviceInfo* d : devices)
            held.insert(d);
        benchmark::DoNotOptimize(held.size());
    }
    state.counters["devices"] = kMaxSearchDevices;
}

} // namespace

BENCHMARK(BM_RefreshOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefreshPlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SortOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SortPlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterPlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QueueReportsOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QueueReportsPlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
