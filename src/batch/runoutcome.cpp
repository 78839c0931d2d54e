/*
 * Turns a finished run into a short line and a longer tool tip, both built from one list of
 * "address: status" texts whose statuses come from the caller's reader.
 */
#include "batch/runoutcome.h"

#include "device/deviceinfo.h"

#include <QLabel>
#include <QStringList>

namespace {

// Devices named on the line, and in its tool tip.
constexpr int kOutcomesShown = 4;
constexpr int kOutcomesListed = 40;

} // namespace

namespace runoutcome {

void Show(QLabel* line, const QList<DeviceInfo*>& devices, const StatusReader& statusOf)
{
    if (devices.isEmpty()) {
        Clear(line);
        return;
    }
    QStringList listed;
    for (const DeviceInfo* d : devices.mid(0, kOutcomesListed))
        listed << QStringLiteral("%1: %2").arg(d->GetIp(), d->StatusText(statusOf(d)));
    const QString more(QChar(0x2026));
    // Copied before any ellipsis is added, so each text gets at most its own: 5 devices give 4 and
    // an ellipsis on the line but 5 plain tool tip lines.
    QStringList shown = listed.mid(0, kOutcomesShown);
    if (devices.size() > kOutcomesShown)
        shown << more;
    if (devices.size() > kOutcomesListed)
        listed << more;
    line->setText(shown.join(QStringLiteral("; ")));
    line->setToolTip(listed.join(QLatin1Char('\n')));
    line->show();
}

void Clear(QLabel* line)
{
    line->hide();
    line->clear();
    line->setToolTip(QString());
}

} // namespace runoutcome
