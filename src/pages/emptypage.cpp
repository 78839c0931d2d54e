#include "pages/emptypage.h"

EmptyPage::EmptyPage(const PageDescription& description, QWidget* parent)
    : QFrame(parent), description_(description)
{
    setObjectName(QLatin1String(description.name));
}

void EmptyPage::OpenDevice(DeviceInfo* device, const QString&, const QString&)
{
    device_ = device;
}
