#include "upgrade/upgradepackparser.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

UpgradePackParser::UpgradePackParser(QObject* parent) : QObject(parent) {}

void UpgradePackParser::load(const QString& path)
{
    path_ = path;
    content_.clear();
    header_.clear();
    QFile file(path);
    // Opening a pipe would wait for a writer: only plain files are opened.
    const QFileInfo info(path);
    if ((info.exists() && !info.isFile()) || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "UpgradePackParser::load" << "failed to open:" << path;
        return;
    }
    // Only a plain file of a size a byte string can hold: a pipe or device never ends.
    if (file.isSequential() || file.size() > kMaxPackBytes) {
        qDebug() << "UpgradePackParser::load" << "not a readable pack:" << path;
        return;
    }
    const qint64 size = file.size();
    content_ = file.readAll();
    file.close();
    // A file that changed while it was read is not a pack to send.
    if (content_.size() != size)
        content_.clear();
    header_ = content_.left(kHeaderSize);
}
