#pragma once
// The firmware pack of a manual upgrade run: the whole file as one byte string and its
// first 1024 bytes as the header. It does not interpret the pack: the header is announced
// to each device byte for byte and the content uploaded unchanged. The upgrade page loads
// a new reader at the start of every run and shares it with the run's devices, so every
// upload of a run sends this one copy, and a later run never changes what an earlier
// device is still sending.
//
// A pack is read off the window's thread (UpgradePackLoad): a file of up to kMaxPackBytes,
// a chunk at a time, so that the window goes on and a load called off stops soon.

#include "device/devicehooks.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class UpgradePackParser : public QObject, public DeviceFirmwarePack {
public:
    explicit UpgradePackParser(QObject* parent = nullptr);
    // A large pack's memory is given back on a thread of its own.
    ~UpgradePackParser() override;

    // Reads the file at path, replacing path, content and header. Only a regular file of at
    // most kMaxPackBytes is read (a pipe or device at the path is not opened in a way that
    // could wait); one that cannot be read, that changes its size while it is read, or
    // whose read is called off (`cancelled` turns true: asked between chunks) leaves both
    // empty (one debug line); so does an empty one. On any thread, before the reader is
    // shared.
    void load(const QString& path, const std::atomic<bool>* cancelled = nullptr);

    const QString& Path() const { return path_; }
    // What the devices read, on any thread (implicitly shared; no copy of the bytes).
    QByteArray Content() const override { return content_; }
    QByteArray Header() const override { return header_; }
    bool IsEmpty() const { return content_.isEmpty(); }

    static constexpr int kHeaderSize = 1024;
    // The largest pack a byte string holds.
    static constexpr qint64 kMaxPackBytes = qint64(0x7fffffff) - 4096;
    // What one read takes from the file: the longest a called-off load goes on.
    static constexpr qint64 kReadChunkBytes = 8 * 1024 * 1024;

private:
    QString path_;
    QByteArray content_;
    QByteArray header_;
};

// One pack being read on a thread of its own. Once it is read, `done` gets it on the thread
// of `context`, through that thread's event loop (empty when the path names no readable
// pack). Letting the load go calls the read off: it waits at most for the chunk under way,
// and `done` is not called. Let it go before `context` goes.
class UpgradePackLoad {
public:
    using Done = std::function<void(std::shared_ptr<UpgradePackParser> pack)>;
    UpgradePackLoad(const QString& path, QObject* context, Done done);
    ~UpgradePackLoad();
    UpgradePackLoad(const UpgradePackLoad&) = delete;
    UpgradePackLoad& operator=(const UpgradePackLoad&) = delete;

private:
    std::atomic<bool> cancelled_{false};
    // Written and read on the context's thread only: the load has not been let go.
    std::shared_ptr<bool> wanted_ = std::make_shared<bool>(true);
    std::thread thread_;
};
