#pragma once

#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <mutex>

class DeviceInfo;

// The most devices one search lists. A LAN holds far fewer; answers past it (a flood of
// invented addresses) are dropped, and the search says so once in the log and in the window
// (PublishedCut).
constexpr int kMaxSearchDevices = 16384;

// Event types of the search engines.
enum LanSearchEvent {
    EventDeviceListChanged = 1002, // a search's results are ready to be published
};

// The result list a search engine fills: devices are added on the libraries' threads under
// one mutex, and each search is published on the GUI thread, sorted by address, when the
// event posted for its generation arrives; an event of an earlier search publishes nothing.
class FoundList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The devices found by the running (or last) search, in the order found (the published
    // list is in address order). Any thread.
    QList<DeviceInfo*> ResultList() const;
    // Counts the searches started. Any thread.
    std::uint64_t Generation() const;
    // A search was started and has not published yet. Any thread.
    bool IsSearching() const;
    // Whether the list last published lacks devices that answered: its search reached
    // kMaxSearchDevices and dropped answers past it. Read by the page when it hears
    // published. GUI thread.
    bool PublishedCut() const { return publishedCut_; }

signals:
    // The search published: devices is the engine's device list now, sorted by address.
    // GUI thread.
    void published(const QList<DeviceInfo*>& devices);

protected:
    // The program is closing: the engines take no more results. Any thread.
    static bool ProgramExiting();
    // Whether the result list has room for one more device; past the bound, the first
    // answer dropped of the search is logged (engine names the search). Called with mutex_
    // held; returns whether to log, which the caller does once it has let go of the mutex.
    bool HasRoomLocked(bool* report);
    static void ReportDropped(const char* engine);
    // Asks the GUI thread to publish the search of this generation. Any thread.
    void PostPublish(std::uint64_t generation);
    // Hands a published list to the device list the engine fills. GUI thread.
    virtual void Store(const QList<DeviceInfo*>& devices) = 0;
    void customEvent(QEvent* event) override;

    // Guards the result list and the search state below; never held across an SDK call.
    mutable std::mutex mutex_;
    QList<DeviceInfo*> results_;
    QSet<DeviceInfo*> published_; // results already handed to the device list
    std::uint64_t generation_ = 0;
    bool searching_ = false;
    bool dropReported_ = false; // an answer past kMaxSearchDevices was logged for this search

private:
    void Publish(std::uint64_t generation);

    bool publishedCut_ = false; // GUI thread
};
