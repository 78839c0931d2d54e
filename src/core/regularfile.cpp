#include "core/regularfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

OpenedFile OpenRegularFile(const QString& path)
{
    OpenedFile out;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        out.state = errno == ENOENT || errno == ENOTDIR ? OpenedFile::State::Missing : OpenedFile::State::Failed;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.state = OpenedFile::State::NotRegular;
        return out;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.state = errno == ENOENT ? OpenedFile::State::Missing : OpenedFile::State::Failed;
        return out;
    }
    // What was opened, not what was looked at: the path may have changed in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.state = OpenedFile::State::NotRegular;
        return out;
    }
    // A regular file's reads do not wait anyway: it is read as any other file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    out.state = OpenedFile::State::Opened;
    out.fd = fd;
    out.size = qint64(st.st_size);
    out.mode = unsigned(st.st_mode);
    return out;
}
