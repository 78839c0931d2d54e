#pragma once
// What one search pass of the post-upgrade verifier found: plain records of the answers it
// heard (every answer, each with the address it came from; no device objects), and the store
// that keeps them while the pass runs.
// Each program keeps them its own way (UpgradeRunVariant::MakeSearchResultStore), and the
// store says how the verifier matches what it kept.

#include "device/upgradeevidence.h"

#include "SearchDevRsp.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <mutex>

// One answer of a device.
struct FoundDevice {
    DeviceIdentity who; // its MAC as sent, serial number and device id (an ONVIF record has none)
    QString version;    // its firmware version now
    QString ip;         // the address it names
    QString from;       // the address it came from, as the socket received it
    int source = 0;     // 1 a multi-device search reply, 0 an ONVIF search record
};
using FoundDeviceList = QList<FoundDevice>;
Q_DECLARE_METATYPE(FoundDevice)
Q_DECLARE_METATYPE(FoundDeviceList)

// Whole search records by a text key.
using SearchRspMap = QMap<QString, SearchDevRsp>;
Q_DECLARE_METATYPE(SearchRspMap)

// The record's MAC text and firmware version, as the device's own record gives them.
QString SearchRecordMac(const SearchDevRsp& record);
QString SearchRecordVersion(const SearchDevRsp& record);
// The plain record of a reply that came from `from`.
FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source, const QString& from);
// The key the answers of one device are kept under where a pass keeps one record per device:
// the MAC folded to lower case and the serial number folded to lower case, so that devices
// with one MAC (cloned MACs) are kept apart. Both searches' records carry both; only the
// multi-device search's carries a device id, so it is part of the key only where the record
// carries no serial number ("mac//device id"): there it is all that tells a device from a
// twin, and answers without it ("mac/") are kept apart. Empty for a record without a MAC
// (nobody's answer).
QString FoundDeviceKey(const SearchDevRsp& record);

// What the verifier takes from a pass's findings. Either way each record is decided at most
// once per pass, from every version the device itself (device/upgradeevidence.h) answered
// with.
enum class SearchMatching {
    // Every reply in order; from the reply that carried the new version only the version
    // and the address are taken.
    EveryReply,
    // The last record heard with a version for each device; the whole record is taken.
    OncePerMac,
};

// Where an answer came from: the address it names and the one it came from.
struct AnswerPlace {
    QString named;
    QString from;
    bool operator==(const AnswerPlace& other) const { return named == other.named && from == other.from; }
};

// What a pass heard of one device, where a pass keeps one record per device.
struct KeptAnswer {
    // The last record heard with a non-empty version (or, while none has one, the last
    // record heard), and whether it came from the ONVIF search (which holds only the SDK's
    // part of the record).
    SearchDevRsp record;
    bool onvif = false;
    // Every non-empty version heard, in order.
    QStringList versions;
    // The device id heard under the key; mixedIds: answers under the key named different
    // device ids, so they came from more than one device.
    QString devId;
    bool mixedIds = false;
    // Where the answers under the key came from, each place once, in the order heard: at most
    // the first two (a second already makes them more than one device's, or not the device's
    // own answers).
    QVector<AnswerPlace> places;
};

// What a pass found, handed by value from the worker's thread to the verifier.
struct SearchFindings {
    // EveryReply: every reply in the order it came.
    FoundDeviceList replies;
    // OncePerMac: by FoundDeviceKey (a record without a MAC is kept under no key).
    QMap<QString, KeptAnswer> byDevice;
};

// The answers one pass keeps: at most kMaxSearchDevices (as a search lists), counted under the
// store's lock. The first answer past it is logged (ReportPassAnswersDropped), once a pass.
class AnswerBudget {
public:
    void Reset()
    {
        taken_ = 0;
        reported_ = false;
    }
    // One more answer: false past the bound; *report is set for the first one dropped.
    bool Take(bool* report);

private:
    int taken_ = 0;
    bool reported_ = false;
};
void ReportPassAnswersDropped();

class SearchResultStore {
public:
    virtual ~SearchResultStore() = default;
    // Fixed for the store's life; any thread.
    virtual SearchMatching Matching() const = 0;
    // Empties the store for a new pass. The worker's thread.
    virtual void Clear() = 0;
    // One answer (source 1 multi-device, 0 ONVIF) and the address it came from; SDK threads,
    // several at once.
    virtual void Add(const SearchDevRsp& record, int source, const QString& from) = 0;
    // An independent copy of what the pass found. The worker's thread.
    virtual SearchFindings Results() const = 0;
};

// Every reply in the order it came: a device that answers both searches is listed twice
// and matched twice. Each reply keeps only who sent it, its version and its addresses.
class FoundListStore : public SearchResultStore {
public:
    SearchMatching Matching() const override { return SearchMatching::EveryReply; }
    void Clear() override;
    void Add(const SearchDevRsp& record, int source, const QString& from) override;
    SearchFindings Results() const override;

private:
    mutable std::mutex mutex_;
    FoundDeviceList found_;
    AnswerBudget budget_;
};
