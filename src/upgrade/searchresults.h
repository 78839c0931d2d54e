#pragma once
// What one search pass of the post-upgrade verifier found: plain records of the devices
// that answered (no device objects), and the store that keeps them while the pass runs.
// Each program keeps them its own way (VerifierVariant::MakeSearchResultStore).

#include "SearchDevRsp.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <mutex>

// One answer of a device.
struct FoundDevice {
    QString mac;     // the MAC text as the device sent it
    QString version; // its firmware version now
    QString ip;      // the address it answered from
    int source = 0;  // 1 a multi-device search reply, 0 an ONVIF search record
};
using FoundDeviceList = QList<FoundDevice>;
Q_DECLARE_METATYPE(FoundDevice)
Q_DECLARE_METATYPE(FoundDeviceList)

// The plain record of a reply.
FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source);

class SearchResultStore {
public:
    virtual ~SearchResultStore() = default;
    // Empties the store for a new pass. The worker's thread.
    virtual void Clear() = 0;
    // One reply; SDK threads, several at once.
    virtual void Add(const FoundDevice& found) = 0;
    // What the pass found, in the order in which it is matched. The worker's thread.
    virtual FoundDeviceList Results() const = 0;
};

// Every reply in the order it came: a device that answers both searches is listed twice
// and matched twice.
class FoundListStore : public SearchResultStore {
public:
    void Clear() override;
    void Add(const FoundDevice& found) override;
    FoundDeviceList Results() const override;

private:
    mutable std::mutex mutex_;
    FoundDeviceList found_;
};
