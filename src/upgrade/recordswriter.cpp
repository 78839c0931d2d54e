#include "upgrade/recordswriter.h"

#include "core/workbook.h"
#include "upgrade/upgraderecords.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Appends the rows to the workbook at path, its folder made first; false with the reason.
bool AppendRecords(const QString& path, const QStringList& header, const QList<QStringList>& rows, QString* why)
{
    const QString folder = QFileInfo(path).absolutePath();
    const bool made = QDir().mkpath(folder);
    qDebug() << "QFileInfo(path).absolutePath()" << path << (made ? "succeed." : "failed.");
    if (!made) {
        *why = QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    Workbook book(path);
    if (!book.AppendRows(QString::fromLatin1(kUpgradeRecordsSheet), header, rows)) {
        *why = book.ErrorText();
        return false;
    }
    return true;
}

std::mutex& BeforeSaveMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& BeforeSave()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void UpgradeRecordsWriter::SetBeforeSave(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(BeforeSaveMutex());
    BeforeSave() = std::move(hook);
}

UpgradeRecordsWriter::UpgradeRecordsWriter(std::function<void()> saved) : saved_(std::move(saved))
{
    thread_ = std::thread([this] { Loop(); });
}

UpgradeRecordsWriter::~UpgradeRecordsWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void UpgradeRecordsWriter::Hand(const QList<QStringList>& rows, const QString& settingsDir, const QDateTime& now)
{
    if (!rows.isEmpty())
        Add(rows, settingsDir, now, false);
}

void UpgradeRecordsWriter::EndRun(const QList<QStringList>& rows, const QString& settingsDir, const QDateTime& now)
{
    Add(rows, settingsDir, now, true);
}

void UpgradeRecordsWriter::Add(const QList<QStringList>& rows, const QString& settingsDir, const QDateTime& now,
                               bool endsRun)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Rows handed while a save is under way wait for the next one, all together; the
        // newest day decides where they go, as it would have for a save made now.
        pending_.rows += rows;
        pending_.settingsDir = settingsDir;
        pending_.now = now;
        pending_.endsRun = pending_.endsRun || endsRun;
        hasPending_ = true;
    }
    wake_.notify_all();
}

void UpgradeRecordsWriter::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !hasPending_ && !saving_; });
}

bool UpgradeRecordsWriter::Busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hasPending_ || saving_;
}

bool UpgradeRecordsWriter::TakeRunEnd(QString* problem)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!runEnded_)
        return false;
    runEnded_ = false;
    problem->clear();
    problem->swap(runProblem_);
    return true;
}

QString UpgradeRecordsWriter::LastPath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPath_;
}

void UpgradeRecordsWriter::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || hasPending_; });
        if (!hasPending_)
            break; // stopped, with nothing new to save
        const Job job = pending_;
        pending_ = Job();
        hasPending_ = false;
        saving_ = true;
        lock.unlock();
        Save(job);
        lock.lock();
        saving_ = false;
        if (job.endsRun) {
            runEnded_ = true;
            runProblem_ = problems_.join(QLatin1Char('\n'));
            problems_.clear();
            rescuePath_.clear();
        }
        const bool idle = !hasPending_;
        lock.unlock();
        if (idle)
            idle_.notify_all();
        if (saved_)
            saved_();
        lock.lock();
    }
    lock.unlock();
    // Rows that could go nowhere yet get one more try before the writer goes.
    if (!unsaved_.isEmpty()) {
        Job last;
        last.settingsDir = lastSettingsDir_;
        last.now = lastNow_;
        Save(last);
        if (!unsaved_.isEmpty())
            qWarning() << "UpgradeRecordsWriter:" << unsaved_.size() << "upgrade records could not be saved";
    }
    lock.lock();
    idle_.notify_all();
}

void UpgradeRecordsWriter::Save(const Job& job)
{
    {
        std::lock_guard<std::mutex> lock(BeforeSaveMutex());
        if (BeforeSave())
            BeforeSave()();
    }
    if (!job.settingsDir.isEmpty()) {
        lastSettingsDir_ = job.settingsDir;
        lastNow_ = job.now;
    }
    // Rows that could go nowhere before (in this run or an earlier one) go first, with the
    // rows of this save.
    const QList<QStringList> rows = unsaved_ + job.rows;
    if (rows.isEmpty())
        return;
    QStringList header;
    for (const QString& h : GetUpgradeRecordColumns())
        header.append(h);
    const QString path = UpgradeRecordsPath(job.settingsDir, job.now);
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(path));
    // What saves killed part-way left in the records folder goes first.
    Workbook::RemoveLeftoverParts(QFileInfo(path).absolutePath());
    const auto tried = [&](const QString& where) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastPath_ = where;
    };
    const auto saved = [&](const QString& where) {
        qDebug() << "xlsx saved to" << where;
        tried(where);
        unsaved_.clear();
    };
    const auto tell = [&](const QString& problem) {
        if (!problems_.contains(problem))
            problems_.append(problem);
    };
    QString why;
    // Once the day's workbook has refused a run's rows, the rest of the run follows them
    // into the same file beside it.
    if (rescuePath_.isEmpty()) {
        tried(path);
        if (AppendRecords(path, header, rows, &why)) {
            saved(path);
            return;
        }
        qDebug() << "xlsx save to " << path << " failed." << why;
        // The run's rows are not lost with the day's workbook: they go to a new workbook of
        // their own beside it (or in the settings folder when that folder cannot be made),
        // and the user is told where and why.
        for (const QString& folder : {QDir::cleanPath(QFileInfo(path).absolutePath()), job.settingsDir}) {
            const QString rescue = UpgradeRecordsRescuePath(folder, job.now);
            QString rescueWhy;
            if (AppendRecords(rescue, header, rows, &rescueWhy)) {
                saved(rescue);
                rescuePath_ = rescue;
                tell(QStringLiteral("The upgrade records could not be added to %1 (%2). They were saved to %3.")
                         .arg(shown, why, QDir::toNativeSeparators(QDir::cleanPath(rescue))));
                return;
            }
            qDebug() << "xlsx save to " << rescue << " failed." << rescueWhy;
        }
    } else {
        if (AppendRecords(rescuePath_, header, rows, &why)) {
            saved(rescuePath_);
            return;
        }
        qDebug() << "xlsx save to " << rescuePath_ << " failed." << why;
    }
    // Nowhere to go now: the rows stay here, and every later save (of this run, of the next
    // one, the last one as the program closes) tries again with them; the run's last save
    // tells.
    unsaved_ = rows;
    if (job.endsRun)
        tell(QStringLiteral("The upgrade records could not be saved: not to %1 (%2), nor to a new file beside it. "
                            "The program keeps them and saves them with the next upgrade records, "
                            "or when it closes.")
                 .arg(shown, why));
}
