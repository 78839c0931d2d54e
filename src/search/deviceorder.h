#pragma once
// The order of the device lists the searches publish.

class DeviceInfo;

// Less-than of two devices by the IP text of their search records (read as Latin-1): valid
// dotted quads first, by numeric value; every other text (an empty one too) after them,
// by locale-aware text order. A strict weak ordering; callers sort stably (std::stable_sort),
// so devices with equal texts keep the order they were found in. A null pointer orders
// after every device. GUI thread (reads the devices' records).
bool CompareDeviceByIp(const DeviceInfo* a, const DeviceInfo* b);

template <typename T>
class QList;

// Sorts the devices stably in the order of CompareDeviceByIp, reading each device's text
// once (not once per comparison). Any thread that may read the devices' records.
void SortDevicesByIp(QList<DeviceInfo*>& devices);
