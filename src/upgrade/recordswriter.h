#pragma once
// The upgrade records' saves, off the GUI thread. A thread of its own appends the rows
// handed to it to the day's workbook, one save at a time; rows handed while a save is under
// way go together into the next. When the day's workbook refuses a run's rows they go to a
// new workbook beside it (or in the settings folder when that folder cannot be made), and
// the rest of the run follows them there. Rows that could go nowhere stay with the writer
// and go with its next save, of this run or a later one, and are tried once more as the
// writer ends; none is dropped. Before each save, what saves killed part-way left in the
// records folder is removed. Each save writes a temporary file and renames it over the workbook
// (Workbook), so a kill between saves leaves every row saved so far in a whole workbook.
//
// The run's end is a save of its own: after it, the run's save problem (where the rows went
// instead of the day's workbook, and why; or that they could not be saved) is ready, once.
//
// Threads: every member function from any thread; the saves run on the writer's thread,
// which calls `saved` after each of them.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class UpgradeRecordsWriter {
public:
    // saved: called on the writer's thread after each save, without the writer's lock.
    explicit UpgradeRecordsWriter(std::function<void()> saved);
    // Saves what was handed, then ends the thread.
    ~UpgradeRecordsWriter();
    UpgradeRecordsWriter(const UpgradeRecordsWriter&) = delete;
    UpgradeRecordsWriter& operator=(const UpgradeRecordsWriter&) = delete;

    // Rows of records that ended, for the day's workbook of `now` in the settings folder.
    void Hand(const QList<QStringList>& rows, const QString& settingsDir, const QDateTime& now);
    // The last rows of a run (maybe none): the save that takes them ends the run.
    void EndRun(const QList<QStringList>& rows, const QString& settingsDir, const QDateTime& now);
    // Blocks until every row handed is saved (or could not be).
    void Wait();
    // Rows are waiting for a save, or a save is under way.
    bool Busy() const;
    // Once the save that ended a run is over: true, with what the user is to be told about
    // the run's saves (empty when they went as they should); false before, and after.
    bool TakeRunEnd(QString* problem);
    // The workbook the last save wrote to (or tried to, when nothing could be saved).
    QString LastPath() const;

    // Called on the writer's thread before each save (tests hold a save with it); an
    // empty function: none.
    static void SetBeforeSave(std::function<void()> hook);

private:
    struct Job {
        QList<QStringList> rows;
        QString settingsDir;
        QDateTime now;
        bool endsRun = false;
    };
    void Add(const QList<QStringList>& rows, const QString& settingsDir, const QDateTime& now, bool endsRun);
    void Loop();
    // One save, on the writer's thread.
    void Save(const Job& job);

    const std::function<void()> saved_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Under mutex_.
    Job pending_;
    bool hasPending_ = false;
    bool saving_ = false;
    bool stop_ = false;
    bool runEnded_ = false;
    QString runProblem_;
    QString lastPath_;
    // The writer's thread only: the run's file beside the day's workbook once that refused
    // its rows, rows that could go nowhere yet (kept from run to run), what the run's saves
    // have to tell, and where the last save was made (for the writer's last try).
    QString rescuePath_;
    QList<QStringList> unsaved_;
    QStringList problems_;
    QString lastSettingsDir_;
    QDateTime lastNow_;
    std::thread thread_;
};
