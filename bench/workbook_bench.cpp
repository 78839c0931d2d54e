// The device-list workbook of 10,000 devices (the rows taken from the devices, the file
// written by the workbook page's writer) against a minimal libxlsxwriter program writing
// the same cells, widths and row formats, in the same run.

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "pages/exportexcel.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times two ways of saving the same generated devices as a workbook, so that the second gives a
// yardstick for the first. Both start from one shared set of devices, turned into cells by
// deviceworkbook::Row with the same arguments, and write into one temporary directory. The
// program's side makes its rows inside the timed loop, while the plain side makes them once
// beforehand and times just the library calls. main sets the brand settings and builds the devices
// before a benchmark runs, so neither is charged for that.
constexpr int kDevices = 10000;

struct Fleet {
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    Fleet()
    {
        for (int i = 0; i < kDevices; ++i) {
            auto d = std::make_unique<DeviceInfo>();
            SearchDevRsp& r = d->searchInfo;
            CopyLatin1(QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256), r.ip, sizeof r.ip);
            r.mediaPort = 9000 + i % 1000;
            r.webPort = 80;
            r.channelNum = 1 + i % 8;
            CopyLatin1(QStringLiteral("Camera %1").arg(i), r.devName, sizeof r.devName);
            // Types repeat every 50 devices and versions every 100, while names, addresses and P2P
            // ids are unique, so the workbook holds both repeated and distinct strings.
            CopyLatin1(QStringLiteral("IPC-TQ%1").arg(i % 50), r.devType, sizeof r.devType);
            CopyLatin1(QStringLiteral("V1.0.%1").arg(i % 100), r.software, sizeof r.software);
            CopyLatin1(QStringLiteral("255.255.0.0"), r.mask, sizeof r.mask);
            CopyLatin1(QStringLiteral("10.0.0.1"), r.gateway, sizeof r.gateway);
            // The same three digits as in the address, as two-digit hex padded with zeros: device
            // 9999 ends in 00:27:0f.
            CopyLatin1(QStringLiteral("00:11:22:%1:%2:%3").arg(i / 65536, 2, 16, QLatin1Char('0'))
                           .arg(i / 256 % 256, 2, 16, QLatin1Char('0'))
                           .arg(i % 256, 2, 16, QLatin1Char('0')),
                       r.mac, sizeof r.mac);
            r.netMode = 2;
            CopyLatin1(QStringLiteral("P2P%1").arg(i), r.p2pId, sizeof r.p2pId);
            devices.push_back(std::move(d));
        }
    }
};

Fleet& Devices()
{
    // Built on the first call and then shared, so both benchmarks read identical devices.
    static Fleet fleet;
    return fleet;
}

QTemporaryDir& Dir()
{
    // Lives until the program exits, when its destructor removes the directory with both
    // workbooks.
    static QTemporaryDir dir;
    return dir;
}

void BM_WorkbookOurs(benchmark::State& state)
{
    const QString path = Dir().filePath(QStringLiteral("ours.xlsx"));
    const BrandProfile& brand = CurrentBrand();
    for (auto _ : state) {
        // Rebuilt in each iteration, because turning devices into rows is part of the cost
        // measured here.
        QList<WorkbookRow> rows;
        rows.reserve(kDevices);
        for (const auto& d : Devices().devices)
            rows << deviceworkbook::Row(*d, brand, true);
        if (!ExportExcel::WriteExcel(path, true, rows))
            state.SkipWithError("not saved");
    }
}

// The same cells, typed the same way, written straight from prepared values.
void BM_WorkbookPlain(benchmark::State& state)
{
    struct Row {
        std::string ip, name, type, version, mask, gateway, mac, mode, p2p;
        double media, web, channels;
    };
    std::vector<Row> rows;
    const BrandProfile& brand = CurrentBrand();
    for (const auto& d : Devices().devices) {
        const WorkbookRow r = deviceworkbook::Row(*d, brand, true);
        // The struct holds its strings first and its numbers last, so cells 1 to 3 come at the
        // end; the order here must follow the member order, not the column order.
        rows.push_back({r[0].text.toStdString(), r[4].text.toStdString(), r[5].text.toStdString(),
                        r[6].text.toStdString(), r[7].text.toStdString(), r[8].text.toStdString(),
                        r[9].text.toStdString(), r[10].text.toStdString(), r[11].text.toStdString(), r[1].number,
                        r[2].number, r[3].number});
    }
    const QStringList header = deviceworkbook::Header(true);
    std::vector<std::string> head;
    for (const QString& h : header)
        head.push_back(h.toStdString());
    // One width per column; the loops below count to 12, so this array, the header and the cells
    // written must stay in step.
    const double widths[] = {15, 15, 15, 15, 30, 20, 30, 15, 15, 25, 15, 30};
    const std::string path = QDir(Dir().path()).filePath(QStringLiteral("plain.xlsx")).toStdString();
    for (auto _ : state) {
        lxw_workbook* book = workbook_new(path.c_str());
        lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
        lxw_format* centred = workbook_add_format(book);
        // Horizontal and vertical alignment are separate properties of a format, so the second
        // call adds to the first.
        format_set_align(centred, LXW_ALIGN_CENTER);
        format_set_align(centred, LXW_ALIGN_VERTICAL_CENTER);
        for (int c = 0; c < 12; ++c)
            worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
        worksheet_set_row(ws, 0, LXW_DEF_ROW_HEIGHT, centred);
        for (int c = 0; c < 12; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), head[std::size_t(c)].c_str(), nullptr);
        lxw_row_t n = 1;
        for (const Row& r : rows) {
            // The cells are written without a format of their own and so take the row's, which
            // centres them.
            worksheet_set_row(ws, n, LXW_DEF_ROW_HEIGHT, centred);
            worksheet_write_string(ws, n, 0, r.ip.c_str(), nullptr);
            worksheet_write_number(ws, n, 1, r.media, nullptr);
            worksheet_write_number(ws, n, 2, r.web, nullptr);
            worksheet_write_number(ws, n, 3, r.channels, nullptr);
            worksheet_write_string(ws, n, 4, r.name.c_str(), nullptr);
            worksheet_write_string(ws, n, 5, r.type.c_str(), nullptr);
            worksheet_write_string(ws, n, 6, r.version.c_str(), nullptr);
            worksheet_write_string(ws, n, 7, r.mask.c_str(), nullptr);
            worksheet_write_string(ws, n, 8, r.gateway.c_str(), nullptr);
            worksheet_write_string(ws, n, 9, r.mac.c_str(), nullptr);
            worksheet_write_string(ws, n, 10, r.mode.c_str(), nullptr);
            worksheet_write_string(ws, n, 11, r.p2p.c_str(), nullptr);
            ++n;
        }
        // Closing writes the file and frees the workbook with its sheet and format, so a new one
        // is made in each iteration.
        if (workbook_close(book) != LXW_NO_ERROR)
            state.SkipWithError("not saved");
    }
}

// Wall-clock time also counts waiting on the disk, which CPU time would leave out.
BENCHMARK(BM_WorkbookOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WorkbookPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ZQAppSetting::GetInstance()->companyId = 1;
    ZQAppSetting::GetInstance()->curProtocol = 0;
    // Called for its side effect: otherwise the first benchmark to run would build the devices
    // within its own time.
    Devices();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
