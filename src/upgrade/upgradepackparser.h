#pragma once
// The firmware pack of a manual upgrade run: the whole file as one byte string and its
// first 1024 bytes as the header. It does not interpret the pack: the header is announced
// to each device byte for byte and the content uploaded unchanged. The upgrade page loads
// a new reader at the start of every run and shares it with the run's devices, so every
// upload of a run sends this one copy, and a later run never changes what an earlier
// device is still sending.

#include "device/devicehooks.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class UpgradePackParser : public QObject, public DeviceFirmwarePack {
public:
    explicit UpgradePackParser(QObject* parent = nullptr);

    // Reads the file at path, replacing path, content and header. A file that cannot be
    // opened leaves both empty (one debug line); so does an empty one. Before the reader
    // is shared.
    void load(const QString& path);

    const QString& Path() const { return path_; }
    // What the devices read, on any thread (implicitly shared; no copy of the bytes).
    QByteArray Content() const override { return content_; }
    QByteArray Header() const override { return header_; }
    bool IsEmpty() const { return content_.isEmpty(); }

    static constexpr int kHeaderSize = 1024;
    // The largest pack a byte string holds.
    static constexpr qint64 kMaxPackBytes = qint64(0x7fffffff) - 4096;

private:
    QString path_;
    QByteArray content_;
    QByteArray header_;
};
