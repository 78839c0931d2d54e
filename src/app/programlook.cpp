#include "app/programlook.h"

#include "core/apppaths.h"
#include "core/appsetting.h"
#include "widgets/appfont.h"
#include "widgets/layoutdirection.h"
#include "widgets/qtcatalogue.h"

#include <QApplication>
#include <QFile>

namespace {

QString ReadResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString GroundName(BrandGround ground)
{
    switch (ground) {
    case BrandGround::Light: return QStringLiteral("light");
    case BrandGround::Dark: return QStringLiteral("dark");
    case BrandGround::Program: break;
    }
    return QString();
}

// The overlay that draws a ground the program's own look lacks; empty when the program's
// resources have none (its own look already has that ground).
QString Overlay(const char* surface, BrandGround ground)
{
    if (ground == BrandGround::Program)
        return QString();
    return ReadResource(QStringLiteral(":/qss/Resource/%1-%2.qss").arg(QLatin1String(surface), GroundName(ground)));
}

} // namespace

QString ProgramStyleSheet(const BrandProfile& brand)
{
    // A missing style sheet leaves the application unstyled.
    QString sheet = ReadResource(QStringLiteral(":/qss/Resource/RudoreDeziza.qss"));
    // Later rules win over the program's own for the same widgets.
    sheet += Overlay("tables", brand.look.tables);
    sheet += Overlay("pages", brand.look.pages);
    return sheet;
}

void SetUpProgramLook(QApplication& app)
{
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->Load();
    setting->LoadLanguage();

    // The brand is known once the settings are read.
    app.setStyleSheet(ProgramStyleSheet(CurrentBrand()));

    ApplyLanguageQtCatalogue();
    // After the catalogue, which sets the direction it names.
    ApplyLanguageLayoutDirection();

    QApplication::setFont(AppFont::GetInstance()->Font());
}
