#pragma once
// What a scene works with: the program as its start-up leaves it (settings, language, brand
// look), a farm of simulated devices on loopback, the main window, and grabbing pictures.
// Everything before the first Window() call is set up before the device libraries start,
// as the program's own start-up would find it.

#include "scene.h"
#include "simfarm.h"
#include "app/mainframe.h"
#include "core/appsetting.h"
#include "widgets/basedialog.h"
#include "widgets/toolpage.h"

#include <QDir>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BatchPage;
class QPushButton;

namespace shots {

class Stage {
public:
    Stage(QString scene, QDir output);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // ---- Before the window ----

    // The simulated devices, on the loopback range of `discovery` (the scene's row of
    // tests/support/suitenets.h), where the libraries then search. One farm per scene.
    testenv::SimFarm& Farm(const std::string& discovery);
    devsim::Simulator& Sim() { return farm_->sim(); }
    ZQAppSetting& Settings();
    // The protocol the program talks (1 native, 0 HTTP interface) and the account its pages
    // start with.
    void UseProtocol(int protocol, const QString& user = QStringLiteral("admin"),
                     const QString& password = QStringLiteral("Admin123"));
    // The LAN device list as a search would publish it, one row per farm device, in this
    // order; it replaces what the window's start-up search found.
    void ListDevices(const std::vector<std::string>& ips);
    // A path in the scene's own folder, gone when the scene ends.
    QString PrivatePath(const QString& name) const;

    // ---- The window ----

    // The main window, shown (at `size` when given) on the first call; the device libraries
    // start before it as in the program.
    MainFrame& Window(QSize size = QSize());
    // Shows a page as a person does, through its tool-bar button where the brand shows it;
    // a page with a device table lists the current devices.
    QWidget* Open(MainPage page);
    template <class Page>
    Page* Open(MainPage page)
    {
        return dynamic_cast<Page*>(Open(page));
    }

    // ---- Working ----

    // Runs the event loop for ms milliseconds, so layouts, paints and posted events are done.
    void Settle(int ms);
    // Runs the event loop until `done` or `ms` have passed; on time-out the scene fails with
    // `what`.
    bool WaitFor(const QString& what, int ms, const std::function<bool()>& done);
    // Clicks a page's run button and waits until it is enabled again (the run has ended).
    bool RunAndWait(QPushButton* button, int ms = 60000);
    // Checks the first `rows` rows of a page's table as shown.
    void CheckRows(BatchPage* page, int rows);
    // Answers the dialogs that open from now on (BaseDialog::Hook); an empty hook puts back
    // the default answer, which cancels the dialog, grabs it and fails the scene: a dialog
    // nobody answers would hold the scene for ever.
    void AnswerDialogs(BaseDialog::Hook hook);
    // The default answer, for a hook that meets a dialog it does not expect.
    int UnexpectedDialog(BaseDialog& dialog);
    // Saves the whole screen as <output folder>/<name>.png, and measures the texts of every
    // window shown: a text that cannot be read on its ground (tests/support/textcontrast.h)
    // fails the scene, with where it is, its colours and their ratio.
    bool Grab(const QString& name);
    // Calls `open`, which opens a dialog, and grabs the dialog as `name` once it is shown
    // (after `prepare`, when given), then cancels it. False when no dialog opened.
    bool GrabDialog(const QString& name, const std::function<void()>& open,
                    const std::function<void(BaseDialog&)>& prepare = nullptr);

    // Calls `open`, which opens a file dialog (the pages' own, in Qt's widgets), and grabs it
    // as `name` once its list is shown, then cancels it. False when no file dialog opened.
    bool GrabFileDialog(const QString& name, const std::function<void()>& open);

    // What the scene does now, for its log and for the report when it runs out of time.
    void Step(const QString& what);
    // Marks the scene failed with a reason; it goes on.
    void Fail(const QString& why);
    bool Failed() const { return failed_; }
    // Notes that the scene has nothing to show for this program or brand (a page or entry the
    // brand does not have); the scene then succeeds without a picture.
    void Skip(const QString& why);
    bool Skipped() const { return skipped_; }
    const QString& Scene() const { return scene_; }
    QStringList Pictures() const { return pictures_; }

    // The last step of any stage of the process (for the time limit's report).
    static std::string LastStep();

    // Closes the window and takes the services down in the program's order.
    void TearDown();

private:
    void PublishListed();
    // The texts of the shown windows that cannot be read (see Grab); true when there is none.
    bool CheckTexts(const QString& picture);

    QString scene_;
    QDir output_;
    QTemporaryDir private_;
    std::unique_ptr<testenv::SimFarm> farm_;
    std::unique_ptr<MainFrame> window_;
    std::vector<std::string> listed_;
    QStringList pictures_;
    bool failed_ = false;
    bool skipped_ = false;
    bool librariesUp_ = false;
    bool down_ = false;
    int unexpected_ = 0;
};

} // namespace shots
