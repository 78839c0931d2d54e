/*
 * Turns a device into cell values: Field picks the member or getter that belongs to a column text
 * id and wraps the result in a QVariant. The small functions give direct access to single values
 * that are needed outside a plain cell text. No state is kept here, and SetHttpsState is the one
 * function that assigns to the device. The pointer is used without a test, so it must point to a
 * living device.
 */
#include "table/devicecells.h"

#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "table/columnsets.h"

namespace devicecells {

int HttpsState(const DeviceInfo* device) { return device->httpsCheck; }
// Stores the number as given, with no range check, and notifies nobody; a view that shows the flag
// has to be told separately.
void SetHttpsState(DeviceInfo* device, int state) { device->httpsCheck = state; }

QString DevName(const DeviceInfo* device) { return device->GetDevName(); }
QString Manufacture(const DeviceInfo* device) { return device->GetManufacture(); }
int ChannelCount(const DeviceInfo* device) { return device->GetChannelCount(); }
bool IsActivated(const DeviceInfo* device) { return device->IsActivated(); }

// The variant's type counts as well as its content: TableViewSortProxy::KeyOf orders integers by
// number and strings as addresses or text, and leaves booleans unordered.
QVariant Field(const DeviceInfo* device, int textId)
{
    switch (textId) {
    case ColumnId::Ip:
    case ColumnId::IpAlt:
        return device->GetIp();
    case ColumnId::MediaPort:
        // The cast makes the variant hold an int whatever integer type the member has. As numbers
        // 9000 comes before 10000; as texts it would not.
        return int(device->searchInfo.mediaPort);
    case ColumnId::WebPort:
        return int(device->searchInfo.webPort);
    case ColumnId::ChannelCount:
        return device->GetChannelCount();
    case ColumnId::DevName:
        return device->GetDevName();
    case ColumnId::DevType:
        return device->GetDevType();
    case ColumnId::SoftwareVersion:
        return device->GetSoftwareVersion();
    case ColumnId::Mask:
        return device->GetMask();
    case ColumnId::Gateway:
        return device->GetGateway();
    case ColumnId::Mac:
    case ColumnId::MacAlt:
        return device->GetMac();
    case ColumnId::NetMode:
        return device->GetNetModeText();
    case ColumnId::P2pId:
        return device->GetP2pId();
    case ColumnId::Activated:
        return device->IsActivated();
    case ColumnId::Status:
        return device->StatusText(device->GetStatus());
    case ColumnId::Https:
        // The state of this column is read through HttpsState. The variant here is still a valid
        // string, unlike the one from the default branch.
        return QString();
    case ColumnId::QueriedMatch:
        return device->queriedMatchText;
    case ColumnId::MatchResult:
        return device->GetMatchText();
    case ColumnId::StreamResolution:
        return device->ShownStream().resolution;
    case ColumnId::StreamFrameRate:
        return device->ShownStream().frameRate;
    case ColumnId::StreamEncoding:
        return device->ShownStream().codec;
    case ColumnId::StreamBitrate:
        return device->ShownStream().bitrate;
    case ColumnId::OsdChannelName:
        // The three OSD columns take the array's entries in order: ids 182, 183 and 184 read
        // entries 0, 1 and 2.
        return device->osdTexts[0];
    case ColumnId::OsdPosition1:
        return device->osdTexts[1];
    case ColumnId::OsdPosition2:
        return device->osdTexts[2];
    case ColumnId::TelnetSwitch:
        return device->telnetSwitchText;
    case ColumnId::ExportDiskSwitch:
        return device->exportDiskSwitchText;
    case ColumnId::DevDate:
        return device->GetDevDateText();
    case ColumnId::Ipv6:
        return device->ipv6Text;
    case ColumnId::SerialNumber:
        return device->GetSerialNumber();
    default:
        // An invalid variant tells an id without a value, such as row number 31, from a text that
        // is empty.
        return QVariant();
    }
}

} // namespace devicecells
