#include "search/foundlist.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "search/deviceorder.h"

#include <QEvent>
#include <QtGlobal>

#include <algorithm>

namespace {

// Publishing of one search's results, posted to the engine.
class PublishEvent : public QEvent {
public:
    explicit PublishEvent(std::uint64_t g) : QEvent(QEvent::Type(EventDeviceListChanged)), generation(g) {}
    const std::uint64_t generation;
};

} // namespace

bool FoundList::ProgramExiting()
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->Lock();
    const bool exiting = s->GetExitFlag();
    s->Unlock();
    return exiting;
}

QList<DeviceInfo*> FoundList::ResultList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

std::uint64_t FoundList::Generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

bool FoundList::IsSearching() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return searching_;
}

bool FoundList::HasRoomLocked(bool* report)
{
    *report = false;
    if (results_.size() < kMaxSearchDevices)
        return true;
    if (!dropReported_) {
        dropReported_ = true;
        *report = true;
    }
    return false;
}

void FoundList::ReportDropped(const char* engine)
{
    qWarning("%s: more than %d devices answered; the search lists the first %d and drops the rest", engine,
             kMaxSearchDevices, kMaxSearchDevices);
}

void FoundList::PostPublish(std::uint64_t generation) { PostDeviceEvent(this, new PublishEvent(generation)); }

void FoundList::customEvent(QEvent* event)
{
    TakeHandOver(); // what a search callback handed over with the event
    if (event->type() == QEvent::Type(EventDeviceListChanged))
        Publish(static_cast<PublishEvent*>(event)->generation);
    else
        QObject::customEvent(event);
}

void FoundList::Publish(std::uint64_t generation)
{
    QList<DeviceInfo*> list;
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_)
            return; // a later search has started since
        list = results_;
        cut = dropReported_;
        published_.reserve(published_.size() + list.size());
        for (DeviceInfo* d : list)
            published_.insert(d);
        searching_ = false;
    }
    // Sorted outside the lock: the engine's list keeps the order found, so the places an
    // engine keeps in it stay right.
    SortDevicesByIp(list);
    Store(list);
    publishedCut_ = cut;
    emit published(list);
}
