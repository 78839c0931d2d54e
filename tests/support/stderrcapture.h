#pragma once
// What the process writes to its standard error while it lives (the libraries' own notes).

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        if (file_ && saved_ >= 0)
            ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        Restore();
        if (file_)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // What was written; the capture ends here.
    QByteArray Text()
    {
        Restore();
        QByteArray out;
        if (!file_)
            return out;
        std::rewind(file_);
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            out.append(buf, int(n));
        return out;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
