#include "widgets/layoutdirection.h"

#include "core/appsetting.h"
#include "core/brandtables.h"

#include <QGuiApplication>

void ApplyLanguageLayoutDirection()
{
    // The texts on screen decide, also when they stand in for a missing file.
    const QString file = ZQAppSetting::GetInstance()->ShownLanguageFile();
    QGuiApplication::setLayoutDirection(LanguageLayoutDirection(file));
}
