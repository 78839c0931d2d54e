#pragma once
// What the device table reads and writes in a device: the one place that knows the
// device object's members. Every function takes a non-null device.

#include <QString>
#include <QVariant>

class DeviceInfo;

namespace devicecells {

// The https flag shared by the search and IP-range tables.
int HttpsState(const DeviceInfo* device);
void SetHttpsState(DeviceInfo* device, int state);

QString DevName(const DeviceInfo* device);
QString Manufacture(const DeviceInfo* device);
int ChannelCount(const DeviceInfo* device);
bool IsActivated(const DeviceInfo* device);

// The plain value of a column text id, before the brand presentation rules: integers for
// ports, channel count and bitrate, a boolean for the activated column, texts otherwise;
// the status column shows the device's own status (a page's table may show its own instead).
// Invalid for the row number (the model's own) and for ids that name no value.
QVariant Field(const DeviceInfo* device, int textId);

} // namespace devicecells
