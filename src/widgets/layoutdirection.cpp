#include "widgets/layoutdirection.h"

#include "core/appsetting.h"
#include "core/brandtables.h"

#include <QGuiApplication>

void ApplyLanguageLayoutDirection()
{
    const QString file = ZQAppSetting::GetInstance()->CurrentLanguageFile();
    QGuiApplication::setLayoutDirection(LanguageLayoutDirection(file));
}
