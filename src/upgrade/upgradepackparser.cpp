#include "upgrade/upgradepackparser.h"

#include "core/regularfile.h"
#include "device/events.h"

#include <QDebug>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

UpgradePackParser::UpgradePackParser(QObject* parent) : QObject(parent) {}

UpgradePackParser::~UpgradePackParser()
{
    // Giving a large pack's memory back takes a while (about a fifth of a second a GiB on a
    // busy machine): the last holder may be the window's thread, so it goes on a thread of
    // its own.
    if (content_.size() < kReadChunkBytes)
        return;
    try {
        std::thread([bytes = std::move(content_)]() mutable { bytes = QByteArray(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: given back here.
    }
}

void UpgradePackParser::load(const QString& path, const std::atomic<bool>* cancelled)
{
    path_ = path;
    content_.clear();
    header_.clear();
    const OpenedFile file = OpenRegularFile(path);
    if (file.state != OpenedFile::State::Opened) {
        qDebug() << "UpgradePackParser::load" << "failed to open:" << path;
        return;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file.fd};
    if (file.size > kMaxPackBytes) {
        qDebug() << "UpgradePackParser::load" << "not a readable pack:" << path;
        return;
    }
    QByteArray bytes;
    try {
        bytes = QByteArray(int(file.size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        qDebug() << "UpgradePackParser::load" << "no memory for:" << path;
        return;
    }
    qint64 got = 0;
    while (got < file.size) {
        if (cancelled && cancelled->load())
            return;
        const ssize_t n = ::read(file.fd, bytes.data() + got, std::size_t(std::min(kReadChunkBytes, file.size - got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    // A file that changed while it was read (shorter, or longer than it was) is not a pack
    // to send.
    char more = 0;
    if (got != file.size || ::read(file.fd, &more, 1) != 0) {
        qDebug() << "UpgradePackParser::load" << "not a readable pack:" << path;
        return;
    }
    content_ = bytes;
    header_ = content_.left(kHeaderSize);
}

UpgradePackLoad::UpgradePackLoad(const QString& path, QObject* context, Done done)
{
    // Made here, on the thread that will own it; only read on the load's thread.
    auto pack = std::make_shared<UpgradePackParser>();
    std::shared_ptr<const bool> wanted = wanted_;
    thread_ = std::thread([this, pack, path, context, wanted, done = std::move(done)] {
        pack->load(path, &cancelled_);
        if (cancelled_.load())
            return;
        // A load let go after this point is told by `wanted`, on the context's thread.
        QueueCall(context, [done, pack, wanted] {
            if (*wanted)
                done(pack);
        }, Qt::QueuedConnection);
    });
}

UpgradePackLoad::~UpgradePackLoad()
{
    *wanted_ = false;
    cancelled_.store(true);
    thread_.join();
}
