#pragma once
// Opening a file the program reads whole (a workbook it appends to, a firmware pack)
// without ever waiting on it: whatever is at the path is looked at before it is opened, and
// only a regular file is. A named pipe, a device or a socket there is refused at once, with
// no open that could wait for a writer; the open itself does not wait either (O_NONBLOCK,
// should a pipe take the file's place in between), and the descriptor is checked again.
//
// Threads: any.

#include <QString>

struct OpenedFile {
    enum class State {
        Opened,     // fd reads the regular file; size is its size
        Missing,    // nothing at the path
        NotRegular, // a pipe, device, socket or folder
        Failed,     // it could not be opened (permissions, ...)
    };
    State state = State::Failed;
    int fd = -1;
    qint64 size = 0;
    // The mode bits of the file opened.
    unsigned mode = 0;
};

// Opens the file at path (links followed) for reading; close the descriptor when Opened.
OpenedFile OpenRegularFile(const QString& path);
