/*
 * Creating the object swaps in a message handler that appends each text to a mutex-guarded list,
 * and destroying it puts the previous handler back; the list is static, so a second capture
 * empties what the first has gathered.
 */
#pragma once
// Collects every message of the debug and warning output while it lives, from any thread.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        {
            QMutexLocker lock(&Mutex());
            Lines().clear();
        }
        previous_ = qInstallMessageHandler(&Handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static QStringList lines()
    {
        QMutexLocker lock(&Mutex());
        return Lines();
    }
    QString All() const { return lines().join(QLatin1Char('\n')); }

private:
    static QMutex& Mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& Lines()
    {
        static QStringList l;
        return l;
    }
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        QMutexLocker lock(&Mutex());
        // Nothing is passed on to previous_, so captured messages do not reach the usual output.
        Lines().append(msg);
    }
    QtMessageHandler previous_;
};
