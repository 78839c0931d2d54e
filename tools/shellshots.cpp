// Takes screenshots of the main window and its dialogs as the program shows them, for a
// look by a person. Run it under an X server (xvfb-run):
//   tq_screenshots_<program> <program folder> <output.png> main|hover|settings|message|about [language file]
// It starts up as the program does, from the program folder's config.xml and language
// files (APPDATA decides the settings folder), and grabs the whole screen. "hover" is the
// main window with the pointer over the first page button that is not selected. A language
// file named last is shown in place of the brand's language.

#include "app/mainframe.h"
#include "screenshot.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "widgets/appfont.h"
#include "widgets/basedialog.h"
#include "widgets/flowlayout.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

namespace {
using testenv::Settle;

using testenv::GrabScreen;

// Puts the pointer over the first shown page button that is not the selected one.
bool HoverUnselectedTab(MainFrame& window)
{
    FlowLayout* flow = window.ToolBar()->Flow();
    for (int i = 0; i < flow->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(flow->itemAt(i)->widget());
        if (button && button->isVisible() && !button->isChecked()) {
            QCursor::setPos(button->mapToGlobal(button->rect().center()));
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    // The main window starts a search: it must never leave this machine.
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.0.0.1");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc < 4) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output.png> main|hover|settings|message|about [language file]\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString mode = QString::fromLocal8Bit(argv[3]);

    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    if (argc > 4 && !ReloadLanguageTable(ZQAppSetting::LanguageFilePath(QString::fromLocal8Bit(argv[4])))) {
        QTextStream(stderr) << "cannot read the language file " << argv[4] << "\n";
        return 2;
    }

    MainFrame window;
    window.setWindowTitle(LangString(0));
    window.show();

    bool saved = false;
    QTimer::singleShot(0, &window, [&] {
        // The start-up search holds the tool bar until its window (3 s) has passed.
        Settle(4500);
        if (mode == QLatin1String("main")) {
            saved = GrabScreen(output);
        } else if (mode == QLatin1String("hover")) {
            // The pointer's enter event and the repaint it brings.
            saved = HoverUnselectedTab(window);
            Settle(800);
            saved = saved && GrabScreen(output);
        } else {
            BaseDialog::SetHook([&](BaseDialog& dialog) {
                if (auto* edit = dialog.findChild<QLineEdit*>())
                    edit->setText(QStringLiteral("secret"));
                Settle(500);
                saved = GrabScreen(output);
                return -1;
            });
            if (mode == QLatin1String("settings") && window.TitleBar()->SettingsEntry())
                window.TitleBar()->SettingsEntry()->trigger();
            else if (mode == QLatin1String("about"))
                window.TitleBar()->ShowAboutWindow();
            else if (mode == QLatin1String("message"))
                ShowMessage(&window, LangString(51), ZQMessageBox::ButtonsOkCancel, ZQMessageBox::IconWarning);
            BaseDialog::SetHook({});
        }
        window.close();
    });
    app.exec();
    setting->FreeLanguage();
    return saved ? 0 : 1;
}
