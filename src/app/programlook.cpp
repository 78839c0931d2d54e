#include "app/programlook.h"

#include "core/apppaths.h"
#include "core/appsetting.h"
#include "widgets/appfont.h"
#include "widgets/layoutdirection.h"

#include <QApplication>
#include <QFile>

std::unique_ptr<QTranslator> SetUpProgramLook(QApplication& app)
{
    // A missing style sheet leaves the application unstyled.
    QFile styleSheet(QStringLiteral(":/qss/Resource/RudoreDeziza.qss"));
    styleSheet.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->Load();
    setting->LoadLanguage();

    std::unique_ptr<QTranslator> translator;
    if (!setting->qtTranslatorFile.isEmpty()) {
        translator = std::make_unique<QTranslator>();
        // The name carries a leading "/": "/qt_de.qm" is translations/qt_de.qm.
        translator->load(ProgramDir() + QStringLiteral("/translations/") + setting->qtTranslatorFile.mid(1));
        QApplication::installTranslator(translator.get());
    }
    // After the translator, which sets the direction its own catalogue names.
    ApplyLanguageLayoutDirection();

    QApplication::setFont(AppFont::GetInstance()->Font());
    return translator;
}
