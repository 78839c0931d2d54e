// The main window and its dialogs as the program shows them, with no devices around: the
// start-up search finds nothing.

#include "stage.h"

#include "app/mainframe.h"
#include "core/languagetable.h"
#include "widgets/flowlayout.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>

namespace {

MainFrame& StartedWindow(shots::Stage& stage)
{
    MainFrame& window = stage.Window();
    stage.Settle(1000); // the tool bar's repaint once the start-up search has ended
    return window;
}

bool Main(shots::Stage& stage)
{
    StartedWindow(stage);
    return stage.Grab(QStringLiteral("main"));
}

// The pointer over the first shown page button that is not the selected one.
bool Hover(shots::Stage& stage)
{
    FlowLayout* flow = StartedWindow(stage).ToolBar()->Flow();
    for (int i = 0; i < flow->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(flow->itemAt(i)->widget());
        if (button && button->isVisible() && !button->isChecked()) {
            QCursor::setPos(button->mapToGlobal(button->rect().center()));
            stage.Settle(800); // the pointer's enter event and the repaint it brings
            return stage.Grab(QStringLiteral("hover"));
        }
    }
    stage.Fail(QStringLiteral("no page button to point at"));
    return false;
}

// Grabs the dialog that `open` opens over the window, a typed secret in its first edit.
bool GrabDialog(shots::Stage& stage, const QString& name, const std::function<void(MainFrame&)>& open)
{
    MainFrame& window = StartedWindow(stage);
    return stage.GrabDialog(name, [&] { open(window); }, [](BaseDialog& dialog) {
        if (auto* edit = dialog.findChild<QLineEdit*>())
            edit->setText(QStringLiteral("secret"));
    });
}

bool Settings(shots::Stage& stage)
{
    if (!stage.Window().TitleBar()->SettingsEntry()) {
        stage.Skip(QStringLiteral("the brand's menu has no settings entry"));
        return true;
    }
    return GrabDialog(stage, QStringLiteral("settings"),
                      [](MainFrame& window) { window.TitleBar()->SettingsEntry()->trigger(); });
}

bool About(shots::Stage& stage)
{
    return GrabDialog(stage, QStringLiteral("about"),
                      [](MainFrame& window) { window.TitleBar()->ShowAboutWindow(); });
}

bool Message(shots::Stage& stage)
{
    return GrabDialog(stage, QStringLiteral("message"), [](MainFrame& window) {
        ShowMessage(&window, LangString(51), ZQMessageBox::ButtonsOkCancel, ZQMessageBox::IconWarning);
    });
}

} // namespace

TQ_SHOTS_SCENE("main", "the main window after the start-up search", Main);
TQ_SHOTS_SCENE("hover", "the main window, the pointer over a page button not selected", Hover);
TQ_SHOTS_SCENE("settings", "the settings dialog", Settings);
TQ_SHOTS_SCENE("about", "the about window", About);
TQ_SHOTS_SCENE("message", "a warning message box", Message);
