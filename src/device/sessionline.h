#pragma once
// The line of one device for its session slot (see DeviceInfo, "Sessions"), shared by every
// listing of the device: every DeviceInfo made for the device at one address (a search's new
// listing of it, the old listing the search retired while its work still waits or runs, the
// IP-range search's) takes its operations through the same line, so they keep the order in
// which they were queued, whichever listing they were queued on, and never open a session
// beside each other.
//
// A device's line is found by its address (the address its work goes to), in a process-wide
// registry. A listing joins the line of its address as it is listed (DeviceInfoMng), when
// another listing of the device has one, else as its first operation takes a place; from then
// on the line is the listing's for its whole life. The line follows the device: a network
// change that moves it moves the line to the new address, so a listing the next search makes
// there joins it, and the other listings of the line take the written values into their
// records (they are the same device).
//
// Every member but the address is guarded by mutex. The line is held by its listings
// (shared); it leaves the registry as the last of them goes.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceInfo;

struct SessionLine {
    // then(device, turn) runs once the slot is the operation's, turn 0 when its wait ended first.
    using SlotThen = std::function<void(DeviceInfo*, quint64 turn)>;
    // A place in the line: taken as its page queued the operation (arrived: its job has come to
    // its device and waits), or one that came without a place (at the end of the line). The slot
    // passes to the first in line once it has arrived; a place whose job has not arrived yet
    // holds back those behind it (their pages queued them later) and takes the slot only once
    // its job comes.
    struct Waiter {
        DeviceInfo* device = nullptr; // the listing the operation was queued on
        quint64 turn = 0;
        int holds = 0;     // the holds on a place whose job has not arrived (SlotPlace)
        bool arrived = false;
        bool forChain = false;
        bool held = false; // holds its device while it waits
        SlotThen then;
    };
    // The slot as it passes on: the waiter that takes it, its continuation to hand to the pool
    // (empty: nobody takes it now).
    struct Passed {
        DeviceInfo* device = nullptr;
        SlotThen then;
        quint64 turn = 0;
        bool held = false;
        explicit operator bool() const { return bool(then); }
    };

    SessionLine() = default;
    SessionLine(const SessionLine&) = delete;
    SessionLine& operator=(const SessionLine&) = delete;
    ~SessionLine();

    // The line of the device at this address: the one a listing there has, else (create) a new
    // one there, else null. An empty address names no device: a new line of its own (create).
    static std::shared_ptr<SessionLine> At(const QString& address, bool create);
    // The device has moved: the line is the new address's (the old one no longer names it).
    static void MoveTo(const std::shared_ptr<SessionLine>& line, const QString& address);

    std::mutex mutex;
    DeviceInfo* holder = nullptr; // the listing whose operation holds the slot
    quint64 holderTurn = 0;       // that operation's turn, 0 when the slot is free
    bool chainHolds = false;      // an upgrade chain holds it
    std::vector<Waiter> waiters;  // in turn order (short: a vector)
    quint64 nextTurn = 0;         // turns are numbered per line
    std::vector<DeviceInfo*> listings; // every listing of the line still alive

private:
    friend struct SessionLineRegistry;
    QString address_; // guarded by the registry's mutex
};
