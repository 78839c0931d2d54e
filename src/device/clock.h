#pragma once
// The wall clock of the program: when a run was queued, when a device's upload ended, the
// date of the upgrade records. Tests install their own (a fixed or a fast-running time).

#include <QDateTime>
#include <QtGlobal>

// Milliseconds since the epoch.
qint64 ClockNowMs();
// Seconds since the epoch.
qint64 ClockNowSecs();
// The local date and time.
QDateTime ClockNowLocal();

// Replaces the clock for the rest of the process (tests only; install before any work);
// null restores the system clock.
using ClockSource = qint64 (*)();
void SetClockForTesting(ClockSource nowMs);
