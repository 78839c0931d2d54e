/*
 * Drives the program's main window through a scene and saves pictures of the screen. What a scene
 * sets up before its first Window() call is kept until that call has started the device libraries,
 * shown the window and waited out the start-up search. Clicks and waits then rely on Settle(),
 * which runs the event loop by hand, so handlers, timers and dialogs can run inside nearly every
 * call. Failures are recorded, not thrown, and the scene goes on. A process-wide dialog hook
 * points back at the stage, so TearDown() removes it before it takes anything else down.
 */
#include "stage.h"

#include "app/mainframe.h"
#include "app/pageregistry.h"
#include "batch/batchpage.h"
#include "core/appsetting.h"
#include "core/apppaths.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/httpclient.h"
#include "device/workthreadpool.h"
#include "listeddevice.h"
#include "textcontrast.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextStream>

#include <algorithm>
#include <cstring>

namespace shots {

namespace {

// Guards StepText(), so that LastStep() can copy the text from another thread while the scene is
// in the middle of a step.
std::mutex& StepMutex()
{
    static std::mutex m;
    return m;
}

std::string& StepText()
{
    static std::string text;
    return text;
}

// The words a dialog shows, for the report of one nobody answered.
QString DialogText(BaseDialog& dialog)
{
    QStringList words{dialog.Title()};
    if (auto* box = qobject_cast<ZQMessageBox*>(dialog.Content()))
        words << box->TextLabel()->text();
    return words.join(QStringLiteral(": "));
}

// The whole screen as a person sees it. Where the platform cannot read the screen back
// (offscreen), the shown windows are drawn one over the other at their places: the main
// windows first, then the dialogs and popups that stand over them.
QImage ScreenImage()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0);
    // A null pixmap is the sign that the platform cannot read the screen.
    if (!shot.isNull())
        return shot.toImage();
    const QRect area = screen->geometry();
    QImage image(area.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the ground between the windows has to be filled.
    image.fill(Qt::black);
    QPainter painter(&image);
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized())
            windows << w;
    const auto standsOver = [](QWidget* w) {
        return w->isModal() || w->windowType() == Qt::Popup || qobject_cast<QDialog*>(w) != nullptr;
    };
    // True only when a belongs below and b above; the stable sort keeps windows of the same kind
    // in the order Qt listed them.
    std::stable_sort(windows.begin(), windows.end(),
                     [&](QWidget* a, QWidget* b) { return !standsOver(a) && standsOver(b); });
    // Positions are taken relative to the screen's corner: on a screen starting at (1920, 0), a
    // window at (1970, 50) is drawn at (50, 50).
    for (QWidget* w : windows)
        painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    return image;
}

// The start-up search takes about 3 s (its search window) on loopback.
constexpr int kStartUpSearchLimitMs = 20000;

} // namespace

Stage::Stage(QString scene, QDir output) : scene_(std::move(scene)), output_(std::move(output))
{
    // Set from the start, so that a dialog opened while the window starts up is cancelled too.
    AnswerDialogs({});
}

Stage::~Stage() { TearDown(); }

testenv::SimFarm& Stage::Farm(const std::string& discovery)
{
    // Only the first call uses the discovery range; later ones return the same farm. Sim()
    // dereferences farm_ unchecked, so Farm() must come before it and before ListDevices() has
    // anything to publish.
    if (!farm_) {
        farm_ = std::make_unique<testenv::SimFarm>(discovery);
        farm_->SearchHere();
    }
    return *farm_;
}

ZQAppSetting& Stage::Settings() { return *ZQAppSetting::GetInstance(); }

void Stage::UseProtocol(int protocol, const QString& user, const QString& password)
{
    ZQAppSetting& setting = Settings();
    setting.curProtocol = protocol;
    setting.defaultUser = user;
    setting.defaultPassword = password;
}

void Stage::ListDevices(const std::vector<std::string>& ips)
{
    listed_ = ips;
    if (window_)
        PublishListed();
}

void Stage::PublishListed()
{
    QList<DeviceInfo*> devices;
    for (const std::string& ip : listed_)
        devices << testenv::FromSim(Sim().device(ip));
    DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);
}

QString Stage::PrivatePath(const QString& name) const { return private_.filePath(name); }

MainFrame& Stage::Window(QSize size)
{
    // The size counts on the first call only; later calls just return the window.
    if (!window_) {
        Step(QStringLiteral("starting the device libraries"));
        HttpClient::ShareCaBundleWithLibraries();
        Settings().onvifTimeoutSet = InitDeviceLibraries();
        // Tells TearDown() that there are libraries to release; a scene that never opened the
        // window has none.
        librariesUp_ = true;
        window_ = std::make_unique<MainFrame>(nullptr);
        window_->setWindowTitle(LangString(TextId::ProgramName));
        if (size.isValid())
            window_->resize(size);
        window_->show();
        // The start-up search holds the tool bar and empties the tables until it publishes
        // what it found: a page opened before would show no devices, and its run would stop
        // at a message that nobody answers.
        auto* search = static_cast<SearchFrame*>(window_->Page(PageSearch));
        // On a time-out the scene is marked failed, but the window is still returned.
        WaitFor(QStringLiteral("the start-up search to end"), kStartUpSearchLimitMs, [this, search] {
            return !search->Search()->IsSearching() && !window_->ToolBar()->IsRunInProgress();
        });
        // Published after the search, whose own result would otherwise replace it. With an empty
        // list the devices the search found stay, which the search scene depends on.
        if (!listed_.empty())
            PublishListed();
        Settle(500);
    }
    return *window_;
}

QWidget* Stage::Open(MainPage page)
{
    MainFrame& window = Window();
    Step(QStringLiteral("opening page %1").arg(int(page)));
    QPushButton* button = window.ToolBar()->Button(page);
    if (button && button->isVisible())
        button->click();
    else
        window.ShowPage(page);
    QWidget* shown = window.Page(page);
    if (window.Stack()->currentWidget() != shown)
        Fail(QStringLiteral("page %1 did not come to the front").arg(int(page)));
    if (auto* batch = dynamic_cast<BatchPage*>(shown))
        batch->RefreshDeviceList();
    Settle(200);
    return shown;
}

// Handlers run in here, so the state of pages may change across the call, and a long handler makes
// it last longer than ms. With 0 it returns without handling an event.
void Stage::Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Stage::WaitFor(const QString& what, int ms, const std::function<bool()>& done)
{
    Step(QStringLiteral("waiting for ") + what);
    QElapsedTimer wait;
    wait.start();
    // The condition is tested before the clock, so one that already holds returns at once, and one
    // met during the last 100 ms slice still counts.
    while (!done()) {
        if (wait.elapsed() >= ms) {
            Fail(QStringLiteral("%1 did not happen within %2 s").arg(what).arg(ms / 1000));
            return false;
        }
        Settle(100);
    }
    return true;
}

bool Stage::RunAndWait(QPushButton* button, int ms)
{
    Step(QStringLiteral("clicking ") + button->objectName());
    button->click();
    // Gives the run time to disable its button; otherwise the wait could find it still enabled and
    // take the run for ended.
    Settle(300);
    const bool ended = WaitFor(QStringLiteral("the run of ") + button->objectName() + QStringLiteral(" to end"), ms,
                               [button] { return button->isEnabled(); });
    Settle(1500);
    return ended;
}

void Stage::CheckRows(BatchPage* page, int rows)
{
    TableViewSortProxy* proxy = page->Proxy();
    // Rows are counted in the proxy's order, as sorted on screen. A table with fewer rows than
    // asked for has all of them checked, with no failure.
    for (int row = 0; row < proxy->rowCount() && row < rows; ++row)
        page->Model()->SetCheckState(proxy->index(row, 0), Qt::Checked);
    page->Model()->UpdateHeadCheckState();
}

void Stage::AnswerDialogs(BaseDialog::Hook hook)
{
    if (hook)
        BaseDialog::SetHook(std::move(hook));
    else
        BaseDialog::SetHook([this](BaseDialog& dialog) { return UnexpectedDialog(dialog); });
}

int Stage::UnexpectedDialog(BaseDialog& dialog)
{
    Settle(300);
    // The counter keeps the pictures apart when several dialogs turn up:
    // reboot-unexpected-dialog-1, then -2.
    const QString name = QStringLiteral("%1-unexpected-dialog-%2").arg(scene_).arg(++unexpected_);
    Grab(name);
    Fail(QStringLiteral("a dialog nobody answers (\"%1\"), cancelled; see %2.png").arg(DialogText(dialog), name));
    return ResultCancelled;
}

bool Stage::Grab(const QString& name)
{
    const QString path = output_.filePath(name + QStringLiteral(".png"));
    Step(QStringLiteral("grabbing ") + path);
    if (!ScreenImage().save(path, "PNG")) {
        Fail(QStringLiteral("cannot write ") + path);
        return false;
    }
    // Listed before the texts are measured: a picture with faint texts is kept on disk although
    // Grab returns false.
    pictures_ << path;
    QTextStream(stdout) << scene_ << ": wrote " << path << "\n";
    return CheckTexts(name);
}

bool Stage::CheckTexts(const QString& picture)
{
    QStringList faint;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized())
            faint << testenv::UnreadableTexts(w);
    if (faint.isEmpty())
        return true;
    // The last two values go in with one call, so a percent sign and digit inside a window's text
    // are not taken for a place to fill.
    Fail(QStringLiteral("%1 text(s) of %2.png too faint to read:\n  %3")
             .arg(faint.size())
             .arg(picture, faint.join(QStringLiteral("\n  "))));
    return false;
}

bool Stage::GrabDialog(const QString& name, const std::function<void()>& open,
                       const std::function<void(BaseDialog&)>& prepare)
{
    bool shown = false;
    bool saved = false;
    // The hook holds references to the locals here, so it must be replaced before this method
    // returns, and open() has to last until its dialog is closed.
    AnswerDialogs([&](BaseDialog& dialog) {
        if (shown)
            return UnexpectedDialog(dialog);
        shown = true;
        if (prepare)
            prepare(dialog);
        Settle(500);
        saved = Grab(name);
        // The cast gives both returns of the lambda the same type, int.
        return int(ResultCancelled);
    });
    Step(QStringLiteral("opening the dialog of ") + name);
    open();
    AnswerDialogs({});
    if (!shown)
        Fail(QStringLiteral("the dialog of %1 did not open").arg(name));
    return saved;
}

bool Stage::GrabFileDialog(const QString& name, const std::function<void()>& open)
{
    bool shown = false;
    bool saved = false;
    QTimer poll;
    poll.setInterval(50);
    // A QFileDialog does not pass through the BaseDialog hook, and open() blocks while it is
    // shown, so a timer running in the dialog's own event loop looks for it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (shown || !dialog || !dialog->isVisible())
            return;
        // Set before the wait below, which runs the event loop and lets this timer fire again; the
        // later ticks then return at once.
        shown = true;
        // The list is read on a thread of the dialog's model and shown as it comes: the
        // picture waits for the folder's rows.
        auto* model = dialog->findChild<QFileSystemModel*>();
        const QString folder = dialog->directory().absolutePath();
        if (model && WaitFor(QStringLiteral("the file dialog's list"), 60000,
                             [model, folder] { return model->rowCount(model->index(folder)) > 0; })) {
            Settle(200);
            saved = Grab(name);
        }
        // Reached after a time-out as well, for example on an empty folder, since open() returns
        // only when the dialog closes.
        dialog->reject();
    });
    poll.start();
    Step(QStringLiteral("opening the file dialog of ") + name);
    open();
    poll.stop();
    if (!shown)
        Fail(QStringLiteral("the file dialog of %1 did not open").arg(name));
    return saved;
}

void Stage::Step(const QString& what)
{
    std::lock_guard<std::mutex> lock(StepMutex());
    StepText() = (scene_ + QStringLiteral(": ") + what).toStdString();
}

std::string Stage::LastStep()
{
    std::lock_guard<std::mutex> lock(StepMutex());
    return StepText();
}

void Stage::Fail(const QString& why)
{
    failed_ = true;
    QTextStream(stderr) << scene_ << ": " << why << "\n";
}

void Stage::Skip(const QString& why)
{
    skipped_ = true;
    QTextStream(stdout) << scene_ << ": skipped, " << why << "\n";
}

void Stage::TearDown()
{
    if (down_)
        return;
    // Set first, so the destructor does nothing after a scene has called TearDown() itself.
    down_ = true;
    Step(QStringLiteral("shutting down"));
    BaseDialog::SetHook({});
    Settings().StopTimer();
    // No task may still be running against a page or a device when they go away.
    WorkThreadPool::GetInstance()->Stop();
    // The window goes before the device lists are emptied, so no page is left showing entries that
    // are being replaced.
    window_.reset();
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    DeviceInfoMng::GetInstance()->ReplaceExtranetDevices({});
    // Objects given to deleteLater() might find no event loop to delete them later, so they go
    // now, while the libraries are still up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (librariesUp_) {
        ReleaseDeviceLibraries();
        librariesUp_ = false;
    }
    // The farm goes last, so the simulated devices are there until the libraries have been
    // released.
    farm_.reset();
}

} // namespace shots
