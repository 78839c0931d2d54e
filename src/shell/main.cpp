// Start-up of the program. The main window is not built yet: the program loads its
// settings and language table, applies the application font and quits.

#include "shell/appfont.h"
#include "shell/apppaths.h"
#include "shell/appsetting.h"

#include <QApplication>
#include <QFile>
#include <QTextCodec>
#include <QTimer>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QApplication app(argc, argv);

    QFile styleSheet(QStringLiteral(":/qss/Resource/RudoreDeziza.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->Load();
    setting->LoadLanguage();

    QTranslator translator;
    if (translator.load(ProgramDir() + QStringLiteral("/translations") + setting->qtTranslatorFile))
        QApplication::installTranslator(&translator);

    QApplication::setFont(AppFont::GetInstance()->Font());

    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int result = app.exec();

    setting->FreeLanguage();
    return result;
}
