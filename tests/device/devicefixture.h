#pragma once
// What the device operation suites share: pages that record what a device tells them
// (from any thread), an upgrade record that records what an upload reports to it, an event
// catcher, and the settings a case runs under.

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "table/tablekind.h"
#include "suitenets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fixture {

// A manual upgrade run's record of a device: what the device's upload reports to it, and
// on which thread.
struct RecordingUpgradeRecord : DeviceUpgradeRecord {
    QList<int> reasons;
    int uploaded = 0;
    QThread* thread = nullptr;
    qint64 secondsLeft = 0;
    void DeviceFailed(int reason) override
    {
        reasons.append(reason);
        thread = QThread::currentThread();
    }
    void Uploaded() override
    {
        ++uploaded;
        thread = QThread::currentThread();
    }
    qint64 SecondsLeft() const override { return secondsLeft; }
};

struct PageCall {
    int kind;
    DeviceInfo* device;
    bool flag;
    bool guiThread;
    int status;   // the status the report carries
    int progress; // the device's upload progress when told
    int op;       // the operation the report is about
    bool undone = false; // the operation was called off before it changed anything
};

// One log for every page of a case, so the order in which pages are told shows.
class PageLog {
public:
    void Add(const PageCall& c)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.append(c);
    }
    QList<PageCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    QList<PageCall> For(const DeviceInfo* d) const
    {
        QList<PageCall> out;
        for (const PageCall& c : Calls())
            if (c.device == d)
                out.append(c);
        return out;
    }
    int Count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    QList<PageCall> calls_;
};

class RecordingPage : public DevicePage {
public:
    RecordingPage(int kind, PageLog* log) : kind_(kind), log_(log) {}
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) override
    {
        const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        log_->Add({kind_, device, report.finished, gui, report.status, device->progress.load(), report.op, report.undone});
    }

private:
    int kind_;
    PageLog* log_;
};

// A page of every table kind, and a run of no page in particular, all writing into one log.
struct Pages {
    PageLog log;
    std::vector<std::unique_ptr<RecordingPage>> pages;
    RecordingPage run{-1, &log};
    Pages()
    {
        for (int k = 0; k < kTableKindCount; ++k)
            pages.push_back(std::make_unique<RecordingPage>(k, &log));
    }
    // A run queued the device: its reports go to `run` (kind -1).
    void Queued(DeviceInfo* d) { d->ReportTo(&run); }
    // The page of this table kind queued the device: its reports go there.
    void QueuedBy(DeviceInfo* d, int kind) const { d->ReportTo(page(kind)); }
    RecordingPage* page(int kind) const { return pages[std::size_t(kind)].get(); }
};

// Catches the events of some types posted to an object before its handler sees them;
// with `swallow` they never reach it. Codes of connection and multi-device events, and
// code/value of upgrade events, are recorded.
class EventCatcher : public QObject {
public:
    EventCatcher(QObject* target, QList<int> types, bool swallow) : types_(std::move(types)), swallow_(swallow)
    {
        target->installEventFilter(this);
    }
    struct Caught {
        int type;
        int code;
        int value;
    };
    QList<Caught> caught;
    // Rewrites the code of every connection event with code `from` before delivery.
    int rewriteFrom = -1, rewriteTo = -1;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        TakeHandOver();
        const int type = int(e->type());
        if (!types_.contains(type))
            return false;
        Caught c{type, 0, 0};
        if (type == EventConnectStatus) {
            auto* ce = static_cast<QConnectEvent*>(e);
            if (ce->code == rewriteFrom)
                ce->code = rewriteTo;
            c.code = ce->code;
        } else if (type == EventUpgradeProgress || type == EventAutoUpgrade || type == EventUpgradeSearch) {
            auto* ue = static_cast<QUpgradeEvent*>(e);
            c.code = ue->code;
            c.value = ue->value;
        } else {
            c.code = static_cast<QMultiEvent*>(e)->code;
        }
        caught.append(c);
        return swallow_;
    }

private:
    QList<int> types_;
    bool swallow_;
};

// A loopback address of this program's own range, so that the suites of both programs
// can run at the same time (tests/support/suitenets.h; each suite of the folder keeps to its
// own third octets, listed there).
inline std::string Net(const char* tail)
{
    return testnet::Net("devicefixture", TQ_TEST_VARIANT, tail);
}
inline QString QNet(const char* tail) { return QString::fromStdString(Net(tail)); }

inline void SetProfile(int company, int protocol, bool searchPage = false)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
    s->searchPageCurrent = searchPage;
}

// Fills the device's search record with an address and ports.
inline void SetAddress(DeviceInfo* d, const QString& ip, int webPort = 80, int mediaPort = 9000)
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(ip, r.ip, sizeof r.ip);
    r.webPort = webPort;
    r.mediaPort = mediaPort;
    std::memcpy(&d->searchInfo, &r, sizeof r);
}

} // namespace fixture
