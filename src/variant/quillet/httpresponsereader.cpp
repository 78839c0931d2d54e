#include "variant/quillet/httpresponsereader.h"

#include <algorithm>
#include <cstring>

namespace {

// A chunk-size line is a hexadecimal number and perhaps an extension: a few bytes.
constexpr int kMaxChunkSizeLine = 4096;

bool IsTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray TrimBlanks(const QByteArray& s)
{
    int from = 0;
    int to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\t'))
        ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t'))
        --to;
    return s.mid(from, to - from);
}

// A Content-Length value: decimal digits only, small enough to be a length.
bool ParseLength(const QByteArray& text, qint64* length)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *length = v;
    return true;
}

} // namespace

HttpResponseReader::State HttpResponseReader::Fail(Failure why)
{
    if (state_ != State::Failed) {
        state_ = State::Failed;
        failure_ = why;
    }
    return state_;
}

bool HttpResponseReader::TakeLine(const char* data, qint64 size, qint64* used, qint64* budget, qint64 limit,
                                  Failure over)
{
    const auto* feed = static_cast<const char*>(std::memchr(data, '\n', std::size_t(size)));
    const qint64 n = feed ? feed - data + 1 : size;
    *used = n;
    *budget += n;
    if (*budget > limit) {
        Fail(over);
        return false;
    }
    line_.append(data, int(feed ? n - 1 : n));
    if (!feed)
        return false;
    if (line_.endsWith('\r'))
        line_.chop(1);
    return true;
}

bool HttpResponseReader::StatusLine(const QByteArray& line)
{
    // "HTTP/1.x NNN", then a blank and the reason, or nothing.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[7] < '0' || line[7] > '9' || line[8] != ' ')
        return false;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        status = status * 10 + (line[i] - '0');
    }
    if (status < 100 || (line.size() > 12 && line[12] != ' '))
        return false;
    status_ = status;
    reason_ = line.mid(13);
    return true;
}

bool HttpResponseReader::Field(const QByteArray& line)
{
    // A folded continuation line, a line without a name, a name that is no token: none of
    // them is a header a device sends.
    const int colon = line.indexOf(':');
    if (colon <= 0) {
        Fail(Failure::Malformed);
        return false;
    }
    for (int i = 0; i < colon; ++i) {
        if (!IsTokenChar(line[i])) {
            Fail(Failure::Malformed);
            return false;
        }
    }
    if (++fieldCount_ > limits_.headFields) {
        Fail(Failure::TooManyFields);
        return false;
    }
    fields_.append({line.left(colon), TrimBlanks(line.mid(colon + 1))});
    return true;
}

bool HttpResponseReader::OnHeadLine()
{
    // A stray carriage return or NUL inside a line could be read two ways: none is taken.
    if (line_.contains('\r') || line_.contains('\0')) {
        Fail(Failure::Malformed);
        return false;
    }
    if (!haveStatus_) {
        if (line_.isEmpty())
            return true; // blank lines before the status line are passed over
        if (!StatusLine(line_)) {
            Fail(Failure::Malformed);
            return false;
        }
        haveStatus_ = true;
        return true;
    }
    if (!line_.isEmpty())
        return Field(line_);
    // The end of a head. An interim answer is followed by another; nothing here asked to
    // switch protocols.
    if (status_ < 200) {
        if (status_ == 101 || ++interim_ > limits_.interimAnswers) {
            Fail(Failure::Malformed);
            return false;
        }
        haveStatus_ = false;
        status_ = 0;
        reason_.clear();
        fields_.clear();
        return true;
    }
    headRead_ = true;
    state_ = State::Body;
    return StartBody();
}

bool HttpResponseReader::StartBody()
{
    if (status_ == 204 || status_ == 304) {
        Finish();
        return true;
    }
    bool transferCoded = false;
    QByteArray lastCoding;
    bool haveLength = false;
    qint64 length = 0;
    for (const auto& f : fields_) {
        const QByteArray name = f.first.toLower();
        if (name == "transfer-encoding") {
            transferCoded = true;
            for (const QByteArray& coding : f.second.split(',')) {
                const QByteArray c = TrimBlanks(coding).toLower();
                if (!c.isEmpty())
                    lastCoding = c;
            }
        } else if (name == "content-length") {
            qint64 v = 0;
            if (!ParseLength(f.second, &v) || (haveLength && v != length)) {
                Fail(Failure::Malformed);
                return false;
            }
            haveLength = true;
            length = v;
        }
    }
    // A transfer coding decides the framing over any length; a body coded in any other way
    // than chunked runs to the close.
    if (transferCoded) {
        framing_ = lastCoding == "chunked" ? Framing::Chunked : Framing::UntilClose;
        chunk_ = Chunk::Size;
        return true;
    }
    if (haveLength) {
        if (length > limits_.bodyBytes) {
            Fail(Failure::BodyTooLarge);
            return false;
        }
        framing_ = Framing::Fixed;
        remaining_ = length;
        body_.reserve(int(length));
        if (length == 0)
            Finish();
        return true;
    }
    framing_ = Framing::UntilClose;
    return true;
}

bool HttpResponseReader::OnChunkSizeLine()
{
    qint64 size = 0;
    int i = 0;
    for (; i < line_.size(); ++i) {
        const int v = HexValue(line_[i]);
        if (v < 0)
            break;
        size = size * 16 + v;
        if (size > limits_.bodyBytes) {
            Fail(Failure::BodyTooLarge);
            return false;
        }
    }
    // A number, then nothing or an extension (which says nothing here).
    const QByteArray rest = TrimBlanks(line_.mid(i));
    if (i == 0 || (!rest.isEmpty() && rest[0] != ';')) {
        Fail(Failure::Malformed);
        return false;
    }
    if (size == 0) {
        chunk_ = Chunk::Trailer;
        return true;
    }
    if (body_.size() + size > limits_.bodyBytes) {
        Fail(Failure::BodyTooLarge);
        return false;
    }
    remaining_ = size;
    chunk_ = Chunk::Data;
    return true;
}

HttpResponseReader::State HttpResponseReader::Feed(const char* data, qint64 size)
{
    qint64 at = 0;
    while (at < size && (state_ == State::Head || state_ == State::Body)) {
        const char* p = data + at;
        const qint64 left = size - at;
        qint64 used = left;
        if (state_ == State::Head) {
            if (TakeLine(p, left, &used, &headBytes_, limits_.headBytes, Failure::HeadTooLarge)) {
                if (!OnHeadLine())
                    return state_;
                line_.clear();
            }
        } else if (framing_ == Framing::Fixed) {
            used = std::min(left, remaining_);
            body_.append(p, int(used));
            remaining_ -= used;
            if (remaining_ == 0)
                Finish();
        } else if (framing_ == Framing::UntilClose) {
            if (body_.size() + left > limits_.bodyBytes)
                return Fail(Failure::BodyTooLarge);
            body_.append(p, int(left));
        } else if (chunk_ == Chunk::Data) {
            used = std::min(left, remaining_);
            body_.append(p, int(used));
            remaining_ -= used;
            if (remaining_ == 0)
                chunk_ = Chunk::DataEnd;
        } else if (chunk_ == Chunk::Trailer) {
            // Trailers count as header lines, and say nothing here.
            if (TakeLine(p, left, &used, &headBytes_, limits_.headBytes, Failure::HeadTooLarge)) {
                if (line_.isEmpty())
                    Finish();
                else if (++fieldCount_ > limits_.headFields)
                    return Fail(Failure::TooManyFields);
                line_.clear();
            }
        } else {
            // A chunk-size line, or the line end after a chunk's data (an empty line). The
            // bound on the line holds whether it came whole or in pieces: a complete line is
            // measured without its line end, an incomplete one by the bytes that are surely
            // part of it (a carriage return at the end may yet be the line end).
            const bool complete =
                TakeLine(p, left, &used, &framingBytes_, limits_.framingBytes, Failure::BodyTooLarge);
            if (state_ == State::Failed)
                return state_;
            const int lineBytes = complete || !line_.endsWith('\r') ? line_.size() : line_.size() - 1;
            if (lineBytes > (chunk_ == Chunk::Size ? kMaxChunkSizeLine : 0))
                return Fail(Failure::Malformed);
            if (complete) {
                if (chunk_ == Chunk::DataEnd) {
                    if (!line_.isEmpty())
                        return Fail(Failure::Malformed);
                    chunk_ = Chunk::Size;
                } else if (!OnChunkSizeLine()) {
                    return state_;
                }
                line_.clear();
            }
        }
        at += used;
    }
    return state_;
}

HttpResponseReader::State HttpResponseReader::Close()
{
    if (state_ == State::Body && framing_ == Framing::UntilClose)
        Finish();
    else if (state_ == State::Head || state_ == State::Body)
        Fail(Failure::Truncated);
    return state_;
}
