/*
 * Translates device results into the codes and text numbers used elsewhere, and delivers events
 * and calls to objects in other threads. The translations are plain lookups that keep no state.
 * Delivery goes through Qt's event queue, with one shared atomic counter written by the sender
 * before it posts and read on the receiving side.
 */
#include "device/events.h"

#include "core/textids.h"
#include "device/devicestatus.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdint>
#include <cstring>

// The match is exact and case-sensitive, so "Success" or an empty text falls through to
// MultiOther.
int MultiResultFromText(const std::string& text)
{
    static const struct {
        const char* text;
        int code;
    } table[] = {
        {"success", MultiSuccess},
        {"not support", MultiNotSupport},
        {"check error", MultiCheckError},
        {"key error", MultiKeyError},
        {"rule not met", MultiRuleNotMet},
        {"weak password dictionary", MultiWeakPassword},
        {"device is activated", MultiActivated},
        {"save failed", MultiSaveFailed},
        {"no response", MultiNoResponse},
        {"need auth", MultiNeedAuth},
        {"update failed", MultiUpdateFailed},
        {"ipc rule not met", MultiIpcRuleNotMet},
    };
    for (const auto& row : table) {
        if (text == row.text)
            return row.code;
    }
    return MultiOther;
}

QUpgradeEvent* QUpgradeEvent::FromSdk(int type, int code, const void* arg)
{
    // A progress code with a null arg skips this branch and becomes a plain event with value 0 and
    // extra -1.
    if (code == UpgradeSdkProgressRecord && arg) {
        const auto* rec = static_cast<const unsigned char*>(arg);
        std::int32_t extra = 0;
        // Copied bytewise because the record comes as raw bytes, with no promise that it is
        // aligned for an int.
        std::memcpy(&extra, rec + 4, sizeof extra);
        // The signed cast keeps negative bytes negative: 0xFF arrives as -1, not 255.
        return new QUpgradeEvent(type, int(static_cast<signed char>(rec[8])), int(static_cast<signed char>(rec[9])),
                                 int(extra));
    }
    return new QUpgradeEvent(type, code, int(reinterpret_cast<std::intptr_t>(arg)), -1);
}

namespace {
// Only the release and acquire on this counter matter; its value is never used.
std::atomic<unsigned> g_handOvers{0};
} // namespace

void MarkHandOver() { g_handOvers.fetch_add(1, std::memory_order_release); }

void TakeHandOver() { (void)g_handOvers.load(std::memory_order_acquire); }

void RunInThreadAndWait(QThread* t, const std::function<void()>& fn)
{
    if (!t->isRunning())
        return;
    // A throwaway object living in t makes Qt run the call there. It is deleted from t's own event
    // loop once fn has returned.
    auto* context = new QObject;
    context->moveToThread(t);
    QueueCall(
        context,
        [context, fn] {
            fn();
            context->deleteLater();
        },
        Qt::BlockingQueuedConnection);
}

void PostDeviceEvent(QObject* receiver, QEvent* event)
{
    if (!receiver) {
        delete event;
        return;
    }
    MarkHandOver();
    // Qt owns the event from here and deletes it after delivery, so it must come from new and not
    // be touched again.
    QCoreApplication::postEvent(receiver, event, Qt::NormalEventPriority);
}

int StatusTextId(int status)
{
    // Each range maps a run of statuses to consecutive texts: status 12 gives 24 + (12 - 9) = 27.
    if (status >= 0 && status <= 7)
        return 15 + status;
    if (status >= 9 && status <= 15)
        return 24 + (status - 9);
    if (status >= 20 && status <= 23)
        return 121 + (status - 20);
    if (status >= 29 && status <= 34)
        return 201 + (status - 29);
    if (status >= 39 && status <= 42)
        return 230 + (status - 39);
    if (status >= 52 && status <= 60)
        return 250 + (status - 52);
    if (status >= 61 && status <= 73)
        return 263 + (status - 61);
    // Reached only by statuses outside the ranges above; a case added here for a number inside one
    // of them would never run.
    switch (status) {
    // Between the upload's last percentage and the verifier's countdown: never a blank row.
    case 8: return 23;
    case 16: return 314;
    case 17: return 24;
    case 18: return 315;
    case 19: return 316;
    case 24: return 140;
    case 25: return 141;
    case 26: return 162;
    case 27: return 163;
    case 28: return 186;
    case 35: return 76;
    case 36: return 225;
    case 37: return 75;
    case 38: return 226;
    case 43: return 237;
    case 44: return 248;
    case 45: return 247;
    case 46: return 140;
    case 47: return 245;
    case 48: return 78;
    case 49: return 249;
    case 50: return 77;
    case 51: return 246;
    case 74: return 280;
    case 75: return 293;
    case 76: return 293;
    case 77: return 294;
    case 78: return 293;
    case 82: return 292;
    case 83: return 304;
    case 84: return 307;
    case Status::PartlyChanged: return TextId::PartlyChanged;
    case Status::PortNotAWebPort: return TextId::PortNotAWebPort;
    case Status::NotToldFromLookalike: return TextId::CannotTellFromLookalike;
    default: return -1; // -1, 8, 79 to 81 and everything outside the table
    }
}

