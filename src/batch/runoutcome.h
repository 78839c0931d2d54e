#pragma once
// The outcome of a page's last run on a status line of its own, where the person who pressed
// the button looks: the table's status column may lie past the window's edge. The line names
// the first devices of the run, each with the status its row shows; its tool tip names up to
// forty, one a line.

#include <QList>

#include <functional>

class DeviceInfo;
class QLabel;

namespace runoutcome {

// The status a device's row shows.
using StatusReader = std::function<int(const DeviceInfo* device)>;

// Shows the devices' outcomes on the line, in the language now current; no devices: Clear.
void Show(QLabel* line, const QList<DeviceInfo*>& devices, const StatusReader& statusOf);
// Empties and hides the line.
void Clear(QLabel* line);

} // namespace runoutcome
