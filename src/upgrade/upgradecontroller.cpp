#include "upgrade/upgradecontroller.h"

#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "upgrade/upgraderesultchecker.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

// The move is the device's own (moveToOtherThread): emitted in the thread the device lives
// in, through the event queue with the hand-over marked, so that the thread checker sees the
// device's connections, made where it was created, ordered before that thread reads them.
void AskToMove(DeviceInfo* device, QThread* to)
{
    QueueCall(device, [device, to] { emit device->moveToOtherThread(to); });
}

} // namespace

UpgradeController::UpgradeController(QObject* parent) : QObject(parent)
{
    {
        QMutexLocker lock(&threadMutex_);
        for (int i = 0; i < maxActive; ++i)
            freeThreads_.append(NewWorker());
    }
    drainTimer_.setInterval(GetTiming().upgradeDrainMs);
    connect(&drainTimer_, &QTimer::timeout, this, &UpgradeController::OnTimer);
    holdingThread_.setObjectName(QStringLiteral("UpgradeHolding"));
    holdingThread_.start();
}

UpgradeController::~UpgradeController()
{
    Clear();
    // No handler runs any more; the devices still out in a thread of the scheduler come
    // home, the worker threads first (a device there may still be on its way to the
    // holding thread), then the holding thread.
    QList<DeviceInfo*> out;
    for (auto it = started_.begin(); it != started_.end(); ++it) {
        disconnect(it->uploadDone);
        disconnect(it->uploadFinished);
        disconnect(it->upgradeFinished);
        out.append(it.key());
    }
    QThread* home = thread();
    const auto bringHome = [out, home] {
        for (DeviceInfo* d : out) {
            if (d->thread() == QThread::currentThread())
                d->moveToThread(home);
        }
    };
    QList<QThread*> threads;
    {
        QMutexLocker lock(&threadMutex_);
        threads = allThreads_;
    }
    for (QThread* t : threads)
        RunInThreadAndWait(t, bringHome);
    RunInThreadAndWait(&holdingThread_, bringHome);
    for (DeviceInfo* d : out)
        d->Release();
    started_.clear();

    for (QThread* t : threads) {
        t->quit();
        t->wait();
    }
    holdingThread_.quit();
    holdingThread_.wait();
    // Last: the verifier may go now, after every thread of the scheduler.
    verifier_.reset();
}

QThread* UpgradeController::NewWorker()
{
    auto* t = new QThread(this);
    t->setObjectName(QStringLiteral("UpgradeWorker%1").arg(allThreads_.size()));
    allThreads_.append(t);
    t->start();
    return t;
}

void UpgradeController::ReleaseTask(const UpgradeTask& task)
{
    if (task.device)
        task.device->Release();
}

void UpgradeController::Clear()
{
    QMutexLocker lock(&queueMutex_);
    for (const UpgradeTask& t : queue_)
        ReleaseTask(t);
    queue_.clear();
    active_ = 0;
    drainTimer_.stop();
}

void UpgradeController::Append(const QList<UpgradeTask>& tasks)
{
    QMutexLocker lock(&queueMutex_);
    for (const UpgradeTask& t : tasks) {
        if (!t.device || !t.starter)
            continue;
        t.device->Retain();
        queue_.append(t);
    }
}

void UpgradeController::Start()
{
    QMutexLocker lock(&queueMutex_);
    drainTimer_.start();
}

void UpgradeController::StartRun(const QList<UpgradeTask>& tasks)
{
    Clear();
    Append(tasks);
    Start();
}

void UpgradeController::ProtocolChanged(int protocol)
{
    if (protocol == 0)
        maxActive = kUploadsAtOnce;
    else if (protocol == 1)
        maxActive = kUploadsAtOnceNative;
}

void UpgradeController::SetVerifier(std::shared_ptr<UpgradeResultChecker> verifier) { verifier_ = std::move(verifier); }

int UpgradeController::ActiveCount() const
{
    QMutexLocker lock(&queueMutex_);
    return active_;
}

int UpgradeController::QueuedCount() const
{
    QMutexLocker lock(&queueMutex_);
    return queue_.size();
}

QList<QThread*> UpgradeController::AllThreads() const
{
    QMutexLocker lock(&threadMutex_);
    return allThreads_;
}

QList<QThread*> UpgradeController::FreeThreads() const
{
    QMutexLocker lock(&threadMutex_);
    return QList<QThread*>(freeThreads_.begin(), freeThreads_.end());
}

QThread* UpgradeController::ThreadOf(DeviceInfo* device) const
{
    const auto it = started_.constFind(device);
    return it == started_.constEnd() ? nullptr : it->thread;
}

void UpgradeController::OnTimer()
{
    QMutexLocker lock(&queueMutex_);
    for (auto it = queue_.begin(); it != queue_.end() && active_ < maxActive;) {
        DeviceInfo* d = it->device;
        // Still in its previous upgrade, or not yet back on this thread from it.
        const bool previousGoing = started_.contains(d) || (d->busy.load() && d->currentOp.load() == OpUpgrade)
                                   || d->thread() != thread();
        if (previousGoing) {
            ++it;
            continue;
        }
        const UpgradeTask task = *it;
        it = queue_.erase(it);
        ++active_;
        QThread* worker = nullptr;
        {
            QMutexLocker threads(&threadMutex_);
            worker = freeThreads_.isEmpty() ? NewWorker() : freeThreads_.takeLast();
        }
        // The device lives on this thread: it moves at once.
        d->moveToThread(worker);
        Started s;
        s.thread = worker;
        s.uploadDone = connect(d, &DeviceInfo::uploadFinished, this, &UpgradeController::OnUploadDone,
                               Qt::QueuedConnection);
        s.uploadFinished = connect(d, &DeviceInfo::uploadFinished, this, &UpgradeController::OnUploadFinished,
                                   Qt::QueuedConnection);
        s.upgradeFinished = connect(d, &DeviceInfo::upgradeFinished, this, &UpgradeController::OnUpgradeFinished,
                                    Qt::QueuedConnection);
        // The queue's hold on the device becomes the start's.
        started_.insert(d, s);
        WorkThreadPool::GetInstance()->AddTask(task.starter, d, 0);
    }
}

void UpgradeController::OnUploadDone(DeviceInfo* device)
{
    auto it = started_.find(device);
    if (it == started_.end())
        return;
    disconnect(it->uploadDone);
    if (it->counted) {
        it->counted = false;
        QMutexLocker lock(&queueMutex_);
        --active_;
    }
}

void UpgradeController::OnUploadFinished(DeviceInfo* device)
{
    auto it = started_.find(device);
    if (it == started_.end())
        return;
    disconnect(it->uploadFinished);
    it->uploadMoveAsked = true;
    AskToMove(device, &holdingThread_);
    // Its upload is over: the worker thread takes the next device. The device leaves it
    // before it handles anything else.
    QMutexLocker lock(&threadMutex_);
    freeThreads_.append(it->thread);
}

void UpgradeController::OnUpgradeFinished(DeviceInfo* device)
{
    auto it = started_.find(device);
    if (it == started_.end())
        return;
    const Started s = *it;
    started_.erase(it);
    disconnect(s.uploadDone);
    disconnect(s.uploadFinished);
    disconnect(s.upgradeFinished);
    if (s.counted) {
        QMutexLocker lock(&queueMutex_);
        --active_;
    }
    if (!s.uploadMoveAsked) {
        QMutexLocker lock(&threadMutex_);
        freeThreads_.append(s.thread);
    }
    AskToMove(device, thread());
    device->Release();
}
