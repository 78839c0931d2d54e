#include "widgets/qtcatalogue.h"

#include "core/apppaths.h"
#include "core/appsetting.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace {

struct Catalogue {
    QString name; // as the settings name it ("/qt_de.qm"); empty: none installed
    std::unique_ptr<QTranslator> translator;
};

Catalogue& Installed()
{
    static Catalogue catalogue;
    return catalogue;
}

} // namespace

void ApplyLanguageQtCatalogue()
{
    Catalogue& installed = Installed();
    const QString name = ZQAppSetting::GetInstance()->qtTranslatorFile;
    if (installed.translator && name == installed.name)
        return;
    std::unique_ptr<QTranslator> next;
    if (!name.isEmpty()) {
        next = std::make_unique<QTranslator>();
        // The name carries a leading "/": "/qt_de.qm" is translations/qt_de.qm.
        next->load(ProgramDir() + QStringLiteral("/translations/") + name.mid(1));
        QCoreApplication::installTranslator(next.get());
    }
    // The new catalogue is in before the old one goes: no text falls back to English between.
    if (installed.translator)
        QCoreApplication::removeTranslator(installed.translator.get());
    installed.translator = std::move(next);
    installed.name = name;
}

void RemoveLanguageQtCatalogue()
{
    Catalogue& installed = Installed();
    if (installed.translator)
        QCoreApplication::removeTranslator(installed.translator.get());
    installed.translator.reset();
    installed.name.clear();
}
