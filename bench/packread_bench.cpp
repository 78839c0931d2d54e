// The manual upgrade page choosing a pack of 1 GiB: the longest single pass of the GUI
// thread's event loop from the upgrade click until the page has the pack read and has
// answered (no device is checked, so it then says so and starts nothing): the longest time
// the window could not repaint or take input. The click itself counts as a pass. The pack
// is made sparse in a temporary folder, which goes when the benchmark ends.
//   bench_packread [--mib N]

#include "app/pageregistry.h"
#include "core/brandprofile.h"
#include "device/deviceinfomng.h"
#include "upgrade/upgradeframe.h"
#include "widgets/basedialog.h"
#include "widgets/toolbarframe.h"

#include "benchsupport.h"
#include "figure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const qint64 mib = bench::IntArg(argc, argv, "--mib", 1024);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    const QString file = dir.filePath(QStringLiteral("pack.sw"));
    {
        // A head, then a hole to the size.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1024, '\x5a')) != 1024 || !f.resize(mib * 1024 * 1024)) {
            std::fprintf(stderr, "bench_packread: cannot make the pack\n");
            return 1;
        }
    }
    bench::UseHttpAccount();
    int messages = 0;
    BaseDialog::SetHook([&](BaseDialog&) {
        ++messages;
        return 0;
    });
    bench::UpgradePage upgrade(file);
    UpgradeFrame* page = upgrade.page.get();

    QElapsedTimer click;
    click.start();
    page->Form().m_pBtnUpgrade->click();
    const double clickMs = click.nsecsElapsed() / 1e6;
    double readS = 0;
    const double passes = bench::LongestEventLoopPass([&] { return !page->ReadingPack() && messages > 0; }, 600000, &readS);

    const std::string program = TQ_BENCH_PROGRAM;
    bench::Print("upgrade page, choosing a 1 GiB pack",
                 "\"program\":\"" + program + "\"," + bench::Num("longest_stall_ms", std::max(clickMs, passes)) + "," + bench::Num("target_ms", 100) + "," +
                     bench::Num("click_ms", clickMs) + "," + bench::Num("read_s", readS + clickMs / 1000) + "," +
                     bench::Num("pack_mib", double(mib)) + "," + bench::Num("answered", messages > 0 ? 1 : 0));
    upgrade.Close();
    BaseDialog::SetHook({});
    QFile::remove(file);
    bench::EndPages();
    return 0;
}
