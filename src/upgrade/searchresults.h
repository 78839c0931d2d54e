#pragma once
// What one search pass of the post-upgrade verifier found: plain records of the devices
// that answered (no device objects), and the store that keeps them while the pass runs.
// Each program keeps them its own way (UpgradeRunVariant::MakeSearchResultStore), and the
// store says how the verifier matches what it kept.

#include "SearchDevRsp.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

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

// The whole record of each MAC a pass heard, keyed by the MAC folded to lower case.
using SearchRspMap = QMap<QString, SearchDevRsp>;
Q_DECLARE_METATYPE(SearchRspMap)

// The record's MAC text and firmware version, as the device's own record gives them.
QString SearchRecordMac(const SearchDevRsp& record);
QString SearchRecordVersion(const SearchDevRsp& record);
// The plain record of a reply.
FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source);

// What the verifier takes from a pass's findings. Either way each record is decided at most
// once per pass, from every version its MAC (without regard to case) answered with.
enum class SearchMatching {
    // Every reply in order; from the reply that carried the new version only the version
    // and the address are taken.
    EveryReply,
    // The last record heard with a version for each MAC; the whole record is taken.
    OncePerMac,
};

// What a pass found, handed by value from the worker's thread to the verifier.
struct SearchFindings {
    // EveryReply: every reply in the order it came.
    FoundDeviceList replies;
    // OncePerMac, keyed by the MAC folded to lower case (an empty MAC is kept under no key):
    // the last record heard with a non-empty version (or, while none has one, the last
    // record heard), the keys whose record came from the ONVIF search (which holds only the
    // SDK's part of the record), and every non-empty version heard, in order.
    SearchRspMap byMac;
    QSet<QString> onvifMacs;
    QMap<QString, QStringList> versionsByMac;
};

class SearchResultStore {
public:
    virtual ~SearchResultStore() = default;
    // Fixed for the store's life; any thread.
    virtual SearchMatching Matching() const = 0;
    // Empties the store for a new pass. The worker's thread.
    virtual void Clear() = 0;
    // One reply (source 1 multi-device, 0 ONVIF); SDK threads, several at once.
    virtual void Add(const SearchDevRsp& record, int source) = 0;
    // An independent copy of what the pass found. The worker's thread.
    virtual SearchFindings Results() const = 0;
};

// Every reply in the order it came: a device that answers both searches is listed twice
// and matched twice. Each reply keeps only its MAC, version and address.
class FoundListStore : public SearchResultStore {
public:
    SearchMatching Matching() const override { return SearchMatching::EveryReply; }
    void Clear() override;
    void Add(const SearchDevRsp& record, int source) override;
    SearchFindings Results() const override;

private:
    mutable std::mutex mutex_;
    FoundDeviceList found_;
};
