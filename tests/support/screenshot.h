#pragma once
// What the screenshot tools share: letting the window settle and grabbing the screen.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>

namespace testenv {

// Runs the event loop for ms milliseconds, so layouts, paints and posted events are done.
inline void Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves the whole screen as a PNG file.
inline bool GrabScreen(const QString& path)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
}

} // namespace testenv
