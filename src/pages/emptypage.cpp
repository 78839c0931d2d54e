/*
 * Names the frame after its page description and adds nothing else.
 */
#include "pages/emptypage.h"

EmptyPage::EmptyPage(const PageDescription& description, QWidget* parent) : QFrame(parent)
{
    setObjectName(QLatin1String(description.name));
}
