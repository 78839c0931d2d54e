#pragma once
// The upload scheduler of a manual upgrade run: at most maxActive devices upload at a time,
// and each uploading device gets an event-loop thread of its own, so that its blocking
// requests hold up neither the GUI nor another device.
//
// The page appends one task per checked device and starts the drain timer; every tick
// starts waiting devices while slots are free: the device moves to a worker thread (the
// last freed first) and its operation is queued on the worker pool. The verifier makes
// the device emit uploadFinished when its upload is over (or its upgrade failed): the
// slot is freed, the device moves to the holding thread, where it waits while it reboots,
// and its worker thread takes the next device; upgradeFinished (hold over, or failure)
// sends it back to the GUI thread. The holding thread is never handed to a device.
//
// A device whose previous upgrade is still going (its session still open, or not yet back
// on the GUI thread) is not started again: it keeps its place in the queue until it is.
//
// Threads: every function runs on the GUI thread. The device moves are asked for on the
// GUI thread and carried out in the thread the device lives in (its moveToOtherThread).
// Destruction brings every device that still lives in a thread of the scheduler home to
// the GUI thread, then stops and joins every thread.

#include "upgrade/upgradescheduler.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class DeviceInfo;
class UpgradeResultChecker;


class UpgradeController : public QObject, public UpgradeScheduler {
    Q_OBJECT
public:
    explicit UpgradeController(QObject* parent = nullptr);
    ~UpgradeController() override;

    // Drops the queued tasks, resets the count of uploads and stops the drain timer.
    // Devices already started go on.
    void Clear();
    // Appends tasks at the end of the queue, in order.
    void Append(const QList<UpgradeTask>& tasks);
    // Starts the drain timer; the first devices start on its first tick.
    void Start();

    // The most uploads at a time (30; 10 under the native protocol).
    int maxActive = kUploadsAtOnce;
    static constexpr int kUploadsAtOnce = 30;
    static constexpr int kUploadsAtOnceNative = 10;

    // UpgradeScheduler. Devices still queued from the previous run are dropped. The page is
    // built with 30 uploads at a time whatever the protocol: only the protocol-changed
    // notice changes the number.
    void PageBuilt(int) override {}
    void StartRun(const QList<UpgradeTask>& tasks) override;
    void ProtocolChanged(int protocol) override;
    int UploadLimit() const override { return maxActive; }
    void SetVerifier(std::shared_ptr<UpgradeResultChecker> verifier) override;

    // What the scheduler holds (tests and diagnostics).
    int ActiveCount() const;
    int QueuedCount() const;
    QList<QThread*> AllThreads() const;
    QList<QThread*> FreeThreads() const;
    QThread* HoldingThread() { return &holdingThread_; }
    // The worker thread a started device was given; null when it is not started.
    QThread* ThreadOf(DeviceInfo* device) const;

    // The drain tick and the per-device handlers (connected by the scheduler itself).
    void OnTimer();
    void OnUploadDone(DeviceInfo* device);
    void OnUploadFinished(DeviceInfo* device);
    void OnUpgradeFinished(DeviceInfo* device);

private:
    struct Started {
        QThread* thread = nullptr;     // the worker thread it was given
        bool counted = true;           // still counted in active
        bool uploadMoveAsked = false;  // sent on to the holding thread, its worker given back
        QMetaObject::Connection uploadDone, uploadFinished, upgradeFinished;
    };
    QThread* NewWorker(); // thread lock held
    void ReleaseTask(const UpgradeTask& task);

    // Guards the queue, active_ and the drain timer.
    mutable QMutex queueMutex_;
    QList<UpgradeTask> queue_;    // each device held while queued
    int active_ = 0;
    QTimer drainTimer_;

    // Guards the thread lists.
    mutable QMutex threadMutex_;
    QList<QThread*> allThreads_;  // children of the scheduler
    QVector<QThread*> freeThreads_;
    QThread holdingThread_;

    // Devices started and not yet finished (each held), GUI thread.
    QHash<DeviceInfo*, Started> started_;

    std::shared_ptr<UpgradeResultChecker> verifier_;
};
