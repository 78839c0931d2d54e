#pragma once
// Reads one HTTP/1.x answer from the bytes a device sends, as they arrive, within bounds: the
// head (status line, header lines, interim answers, trailers) has a cap on its bytes and on
// its lines, the body a cap on what it delivers and on its chunk framing. What lies beyond a
// bound ends the answer as a failure at once, before it is kept. No sockets, no Qt network:
// the asynchronous client's reply feeds it, and so does its fuzz harness.
//
// Boost.Beast's response parser (which the simulator uses) bounds only the head's bytes and
// the body: not the header lines, the interim answers of one reply, the chunk framing nor a
// chunk-size line, which it keeps in the caller's buffer however long it grows. Those
// bounds would stay here around it, with a second buffer of the bytes, so the reader is our
// own; every bound is decided on the bytes, never on how they were split.

#include "device/httpclient.h"

#include <QByteArray>
#include <QList>
#include <QPair>

class HttpResponseReader {
public:
    struct Limits {
        // Status lines, header lines and trailer lines with their line ends, interim
        // answers included: a device's head is a few hundred bytes.
        qint64 headBytes = 64 * 1024;
        // Header and trailer lines of the whole answer.
        int headFields = 100;
        // Interim (1xx) answers before the real one.
        int interimAnswers = 8;
        // The body as delivered, chunk framing removed (as the blocking client's cap).
        qint64 bodyBytes = kMaxDeviceReplyBytes;
        // Chunk-size lines and the line ends after each chunk: room for a body of the largest
        // size in chunks of 64 bytes.
        qint64 framingBytes = 512 * 1024;
    };
    enum class State { Head, Body, Done, Failed };
    enum class Failure { None, Malformed, HeadTooLarge, TooManyFields, BodyTooLarge, Truncated };

    HttpResponseReader() = default;
    explicit HttpResponseReader(const Limits& limits) : limits_(limits) {}

    // Takes the next bytes of the connection; returns the state after them. Bytes after the
    // end of the answer are not looked at.
    State Feed(const char* data, qint64 size);
    // The peer closed the connection: a body that runs to the close ends here; any other
    // answer not yet complete fails (Truncated).
    State Close();

    State state() const { return state_; }
    Failure failure() const { return failure_; }
    // The head has been read whole (the state is Body or Done, or the body failed).
    bool HeadRead() const { return headRead_; }
    int Status() const { return status_; }
    const QByteArray& Reason() const { return reason_; }
    // The header lines of the answer (not of interim answers), as sent; values trimmed.
    const QList<QPair<QByteArray, QByteArray>>& Fields() const { return fields_; }
    // The body so far (all of it once Done).
    const QByteArray& Body() const { return body_; }
    // Hands the body over without a copy; the reader keeps nothing of it.
    QByteArray TakeBody() { return std::move(body_); }

private:
    enum class Framing { None, Fixed, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    State Fail(Failure why);
    // Takes bytes up to and including the next line feed into line_, counting them against
    // *budget (failing with `over` beyond limit); true once a line is complete (without its
    // line end). *used is how many bytes were taken.
    bool TakeLine(const char* data, qint64 size, qint64* used, qint64* budget, qint64 limit, Failure over);
    bool OnHeadLine();
    bool StartBody();
    bool OnChunkSizeLine();
    void Finish() { state_ = State::Done; }
    bool StatusLine(const QByteArray& line);
    bool Field(const QByteArray& line);

    Limits limits_;
    State state_ = State::Head;
    Failure failure_ = Failure::None;
    bool headRead_ = false;
    QByteArray line_; // the line being read (head, chunk size, trailer)
    qint64 headBytes_ = 0;
    qint64 framingBytes_ = 0;
    int fieldCount_ = 0;
    int interim_ = 0;
    bool haveStatus_ = false;
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> fields_;
    Framing framing_ = Framing::None;
    Chunk chunk_ = Chunk::Size;
    qint64 remaining_ = 0; // Fixed: body bytes still to come; Chunked: of the current chunk
    QByteArray body_;
};
