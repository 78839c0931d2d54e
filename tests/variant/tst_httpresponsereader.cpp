// The asynchronous client's reader of a device's HTTP answer: the framings a device uses
// (a length, chunks, the close), interim answers, and every bound of the head and the body,
// each ending the answer at once; the same bytes give the same answer however they are
// split.

#include "variant/quillet/httpresponsereader.h"

#include <QtTest>

using State = HttpResponseReader::State;
using Failure = HttpResponseReader::Failure;

// QTest stores each table cell through Qt's metatype system, so the two enums must be declared to
// it before answers_data can use them as column types. The macro specialises a Qt template and has
// to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(HttpResponseReader::State)
Q_DECLARE_METATYPE(HttpResponseReader::Failure)

namespace {

// Bounds small enough to reach with a few bytes.
HttpResponseReader::Limits Small()
{
    HttpResponseReader::Limits l;
    l.headBytes = 256;
    // Five header lines break this bound. The rows that test it stay far below 256 bytes of head,
    // so only the count can fail them.
    l.headFields = 4;
    l.interimAnswers = 2;
    l.bodyBytes = 64;
    // Counts the bytes around the chunk data, apart from the body's own bound. A chunk sent as
    // "1\r\nx\r\n" carries one body byte and five framing bytes.
    l.framingBytes = 48;
    return l;
}

struct Outcome {
    State state;
    Failure failure;
    // 0 until the final answer's head has been read. An interim answer's status doesn't show here.
    int status;
    QByteArray body;
    // What a failed answer had delivered is not looked at.
    bool operator==(const Outcome& o) const
    {
        // Rows that fail list an empty body, yet the reader may already have delivered some:
        // "closed before the length" receives "hel" before the close. Comparing bodies there would
        // tie the table to how much came out before the failure.
        return state == o.state && failure == o.failure && status == o.status
               && (state == State::Failed || body == o.body);
    }
};

// Feeds the bytes in pieces of `piece` bytes (0: all at once), then the close if asked.
Outcome Read(const QByteArray& bytes, bool small, bool close, int piece)
{
    HttpResponseReader r = small ? HttpResponseReader(Small()) : HttpResponseReader();
    // A piece of 0 makes the step the whole length, so the loop runs once.
    const int step = piece > 0 ? piece : std::max(1, int(bytes.size()));
    // The last piece may be shorter: 17 bytes in steps of 7 go in as 7, 7 and 3. Feeding goes on
    // after the reader is done or has failed, so small pieces also check that later bytes leave
    // the result as it is.
    for (int at = 0; at < bytes.size(); at += step)
        r.Feed(bytes.constData() + at, std::min<qint64>(step, bytes.size() - at));
    // The close comes after the last byte. A body without a length or chunks becomes Done only
    // here.
    if (close)
        r.Close();
    // Status is asked for only once a head has been read; otherwise the outcome holds 0, the value
    // the rows list for that case.
    return {r.state(), r.failure(), r.HeadRead() ? r.Status() : 0, r.Body()};
}

// Feeds the bytes in two pieces, the first `cut` bytes long.
Outcome ReadCut(const QByteArray& bytes, bool small, bool close, int cut)
{
    HttpResponseReader r = small ? HttpResponseReader(Small()) : HttpResponseReader();
    // The cut must lie between 0 and the size, or the second length turns negative. The caller
    // passes 1 to size - 1, so neither piece is empty.
    r.Feed(bytes.constData(), cut);
    r.Feed(bytes.constData() + cut, bytes.size() - cut);
    if (close)
        r.Close();
    return {r.state(), r.failure(), r.HeadRead() ? r.Status() : 0, r.Body()};
}

// Ends after the status line's own line end, so a row adds its header lines and then the blank
// line that closes the head. As a QByteArray it can be joined to literals with +.
const QByteArray kOk = "HTTP/1.1 200 OK\r\n";

} // namespace

// QTest runs the private slots as tests. It calls answers_data first to fill the table, then
// answers once for each row, while clientBounds stands alone.
class TestHttpResponseReader : public QObject {
    Q_OBJECT

private slots:
    // The values of a row are streamed in the order of these columns. The two bools stand side by
    // side, so swapping them still matches the column types and would quietly test something else.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("small"); // the small bounds above, else the client's own
        QTest::addColumn<bool>("close"); // the peer closes after the bytes
        QTest::addColumn<State>("state");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("status"); // 0: head not read
        QTest::addColumn<QByteArray>("body"); // not looked at when the answer failed
        const State done = State::Done;
        const State failed = State::Failed;
        const Failure none = Failure::None;

        // ---- Framings ----
        QTest::newRow("length") << kOk + "Content-Length: 5\r\n\r\nhello" << false << false << done << none << 200
                                << QByteArray("hello");
        QTest::newRow("length, bytes after the answer ignored")
            << kOk + "Content-Length: 2\r\n\r\nhiEXTRA" << false << false << done << none << 200 << QByteArray("hi");
        // Must be Done at the blank line, since neither a body byte nor a close follows.
        QTest::newRow("length 0") << kOk + "Content-Length: 0\r\n\r\n" << false << false << done << none << 200
                                  << QByteArray();
        // Header names match whatever their case, and a repeated length is accepted when the
        // values agree. The row "two lengths" has 1 and 2 and fails.
        QTest::newRow("same length twice") << kOk + "Content-Length: 2\r\ncontent-length: 2\r\n\r\nab" << false << false
                                           << done << none << 200 << QByteArray("ab");
        // Chunk sizes are hexadecimal, so A announces the ten bytes 0123456789. The extension
        // after the semicolon is dropped.
        QTest::newRow("chunked") << kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\n\r\n"
                                 << false << false << done << none << 200 << QByteArray("abc0123456789");
        // Chunked as the last coding sets the framing. The gzip coding is not undone, so x comes
        // out as sent, and the trailer line stays out of the body.
        QTest::newRow("chunked with trailers")
            << kOk + "Transfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\nX-T: 1\r\n\r\n" << false << false << done
            << none << 200 << QByteArray("x");
        // If the length won, the reader would still be waiting for 99 bytes.
        QTest::newRow("chunked wins over a length")
            << kOk + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n" << false << false
            << done << none << 200 << QByteArray("x");
        QTest::newRow("to the close") << kOk + "\r\n{\"a\":1}" << false << true << done << none << 200
                                      << QByteArray("{\"a\":1}");
        // Without chunked or a length only the close ends the body, and the coded bytes are handed
        // over unchanged.
        QTest::newRow("other coding, to the close") << kOk + "Transfer-Encoding: gzip\r\n\r\nzz" << false << true << done
                                                    << none << 200 << QByteArray("zz");
        // Done without a length or a close; a 200 with the same head would read on until the
        // close.
        QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false << done
                                         << none << 204 << QByteArray();
        QTest::newRow("HTTP/1.0, bare line feeds, no reason")
            << QByteArray("HTTP/1.0 200\nContent-Length: 1\n\nz") << false << false << done << none << 200
            << QByteArray("z");
        QTest::newRow("blank lines before the status line")
            << "\r\n\r\n" + kOk + "Content-Length: 1\r\n\r\nz" << false << false << done << none << 200
            << QByteArray("z");
        // Two interim answers are still allowed, and the status reported is that of the final
        // answer, 200.
        QTest::newRow("interim answers first")
            << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" + kOk + "Content-Length: 1\r\n\r\nz"
            << false << false << done << none << 200 << QByteArray("z");
        // An error status is still a complete answer: the state is Done and the failure None, so a
        // caller has to look at the status itself.
        QTest::newRow("error status, body read") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\n{}")
                                                 << false << false << done << none << 500 << QByteArray("{}");

        // ---- Not an HTTP answer ----
        QTest::newRow("not a status line") << QByteArray("HTTP/2 200 OK\r\n\r\n") << false << false << failed
                                           << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("status of two digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << false << failed
                                              << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("line without a colon") << kOk + "Broken\r\n\r\n" << false << false << failed
                                              << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("folded line") << kOk + "A: 1\r\n continued\r\n\r\n" << false << false << failed
                                     << Failure::Malformed << 0 << QByteArray();
        // The line has its colon, so it is the blank in the name that makes it fail.
        QTest::newRow("blank in a name") << kOk + "Content Length: 1\r\n\r\nz" << false << false << failed
                                         << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("carriage return inside a line") << kOk + "A: 1\r2\r\n\r\n" << false << false << failed
                                                       << Failure::Malformed << 0 << QByteArray();
        // \000 is a full octal escape, so the 2 after it is a character of its own. The length of
        // 10 is given because a QByteArray built from the bare literal would stop at the NUL.
        QTest::newRow("NUL inside a line") << kOk + QByteArray("A: 1\0002\r\n\r\n", 10) << false << false << failed
                                           << Failure::Malformed << 0 << QByteArray();
        // The status is 200 here, not 0: the lengths are judged once the head has been read, while
        // a bad header line fails before that.
        QTest::newRow("two lengths") << kOk + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nzz" << false << false
                                     << failed << Failure::Malformed << 200 << QByteArray();
        QTest::newRow("signed length") << kOk + "Content-Length: -1\r\n\r\n" << false << false << failed
                                       << Failure::Malformed << 200 << QByteArray();
        // 101 is not skipped like the other interim answers; it ends the reading.
        QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << false << false << failed
                                             << Failure::Malformed << 0 << QByteArray();
        QTest::newRow("chunk size not a number") << kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << false << false
                                                 << failed << Failure::Malformed << 200 << QByteArray();
        // The size takes only x, and y then stands where the line end is due.
        QTest::newRow("chunk data not followed by a line end")
            << kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n" << false << false << failed << Failure::Malformed
            << 200 << QByteArray();

        // ---- Cut short ----
        QTest::newRow("closed in the head") << kOk + "Content-Len" << false << true << failed << Failure::Truncated << 0
                                            << QByteArray();
        QTest::newRow("closed before the length") << kOk + "Content-Length: 5\r\n\r\nhel" << false << true << failed
                                                  << Failure::Truncated << 200 << QByteArray();
        // A close does not end a chunked body: without the chunk of size 0 the answer counts as
        // cut short.
        QTest::newRow("closed between chunks") << kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n" << false << true
                                               << failed << Failure::Truncated << 200 << QByteArray();
        // Not a failure, only unfinished. As the state is not Failed, the body is compared, so the
        // three bytes must be readable before the answer is complete.
        QTest::newRow("waiting for more") << kOk + "Content-Length: 5\r\n\r\nhel" << false << false << State::Body
                                          << none << 200 << QByteArray("hel");

        // ---- Bounds (the small ones) ----
        QTest::newRow("head over its bytes") << kOk + "X: " + QByteArray(300, 'a') + "\r\n\r\n" << true << false << failed
                                             << Failure::HeadTooLarge << 0 << QByteArray();
        // No line end ever comes, so the bound has to hold for an unfinished line too, or the
        // reader would go on collecting.
        QTest::newRow("head line never ending") << kOk + "X: " + QByteArray(300, 'a') << true << false << failed
                                                << Failure::HeadTooLarge << 0 << QByteArray();
        QTest::newRow("too many header lines") << kOk + QByteArray("A: 1\r\n").repeated(5) + "\r\n" << true << false
                                               << failed << Failure::TooManyFields << 0 << QByteArray();
        // Three lines in the interim answer and two in the final one make five against the bound
        // of four. The fifth comes before the final head ends, hence status 0.
        QTest::newRow("header lines of interim answers count")
            << "HTTP/1.1 100 Continue\r\nA: 1\r\nA: 1\r\nA: 1\r\n\r\n" + kOk + "A: 1\r\nA: 1\r\n\r\n" << true << false
            << failed << Failure::TooManyFields << 0 << QByteArray();
        // The third one fails. Three of them are only 75 bytes, so the head's byte bound plays no
        // part.
        QTest::newRow("too many interim answers") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3) << true
                                                  << false << failed << Failure::Malformed << 0 << QByteArray();
        // Transfer-Encoding and four trailers make five. The head was already read, so the status
        // is 200, unlike in the two rows on header lines above.
        QTest::newRow("trailers count as header lines")
            << kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray("T: 1\r\n").repeated(4) + "\r\n" << true
            << false << failed << Failure::TooManyFields << 200 << QByteArray();
        // Fails on the announcement alone, before a single body byte has arrived.
        QTest::newRow("announced length over the body's bound")
            << kOk + "Content-Length: 65\r\n\r\n" << true << false << failed << Failure::BodyTooLarge << 200
            << QByteArray();
        // Fails on the 65th byte without waiting for the close.
        QTest::newRow("body to the close over its bound") << kOk + "\r\n" + QByteArray(65, 'b') << true << false
                                                          << failed << Failure::BodyTooLarge << 200 << QByteArray();
        QTest::newRow("body to the close at its bound") << kOk + "\r\n" + QByteArray(64, 'b') << true << true << done
                                                        << none << 200 << QByteArray(64, 'b');
        // Hexadecimal 20 and 21 are 32 and 33, together 65 against 64. The second chunk fails at
        // its size line, as none of its data is sent.
        QTest::newRow("chunks over the body's bound")
            << kOk + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'c') + "\r\n21\r\n" << true << false
            << failed << Failure::BodyTooLarge << 200 << QByteArray();
        // 24 hexadecimal digits need 96 bits, more than a 64-bit integer holds. The size must be
        // reported as too large, not wrap round to a small number that would pass.
        QTest::newRow("chunk size beyond any bound")
            << kOk + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFFFF\r\n" << true << false << failed
            << Failure::BodyTooLarge << 200 << QByteArray();
        // The chunk-size line's bound (4 KiB without its line end) is the client's own.
        const QByteArray chunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
        // "1;" and 4094 more bytes make exactly 4096. Fed byte by byte, the carriage return is the
        // 4097th byte of the line and must not count against the bound.
        QTest::newRow("chunk-size line at its bound")
            << chunked + "1;" + QByteArray(4094, 'e') + "\r\nx\r\n0\r\n\r\n" << false << false << done << none
            << 200 << QByteArray("x");
        QTest::newRow("chunk-size line at its bound, bare line feed")
            << chunked + "1;" + QByteArray(4094, 'e') + "\nx\n0\n\n" << false << false << done << none << 200
            << QByteArray("x");
        // 2 + 4095 = 4097 bytes. An overlong size line is reported as Malformed, not as
        // BodyTooLarge.
        QTest::newRow("chunk-size line a byte over its bound")
            << chunked + "1;" + QByteArray(4095, 'e') + "\r\nx\r\n0\r\n\r\n" << false << false << failed
            << Failure::Malformed << 200 << QByteArray();
        QTest::newRow("chunk extension of 8 KiB")
            << chunked + "1;" + QByteArray(8192, 'e') + "\r\nx\r\n0\r\n\r\n" << false << false << failed
            << Failure::Malformed << 200 << QByteArray();
        // The bound holds for the closing size line too, though no data follows it.
        QTest::newRow("last chunk's extension of 8 KiB")
            << chunked + "1\r\nx\r\n0;" + QByteArray(8192, 'e') + "\r\n\r\n" << false << false << failed
            << Failure::Malformed << 200 << QByteArray();
        QTest::newRow("bytes after a chunk's data, then a line end")
            << chunked + "1\r\nx" + QByteArray(8192, 'y') + "\r\n0\r\n\r\n" << false << false << failed
            << Failure::Malformed << 200 << QByteArray();
        // 20 chunks give only 20 body bytes, well under 64, but 100 bytes of framing against 48.
        // The failure is still reported as BodyTooLarge.
        QTest::newRow("one-byte chunks beyond the framing bound")
            << kOk + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray("1\r\nx\r\n").repeated(20) << true << false
            << failed << Failure::BodyTooLarge << 200 << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, small);
        QFETCH(bool, close);
        QFETCH(State, state);
        QFETCH(Failure, failure);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const Outcome expected{state, failure, status, body};
        // Whole, byte by byte, and in pieces that cut lines and chunks anywhere.
        for (int piece : {0, 1, 3, 7, 1024}) {
            // Read builds a new reader for each piece size, so nothing carries over from one split
            // to the next.
            const Outcome got = Read(bytes, small, close, piece);
            // The piece size in the message tells which split went wrong. The body is cut to 40
            // bytes to keep the message short.
            QVERIFY2(got == expected, qPrintable(QStringLiteral("pieces of %1: state %2, failure %3, status %4, body %5")
                                                     .arg(piece)
                                                     .arg(int(got.state))
                                                     .arg(int(got.failure))
                                                     .arg(got.status)
                                                     .arg(QString::fromLatin1(got.body.left(40)))));
        }
        // And in two pieces, cut at every place.
        for (int cut = 1; cut < bytes.size(); ++cut) {
            // One new reader for each cut makes the cost grow with the square of the row's length:
            // a row of a little over 8 KiB is read more than 8000 times. Much longer inputs belong
            // in clientBounds, which feeds them once.
            const Outcome got = ReadCut(bytes, small, close, cut);
            QVERIFY2(got == expected, qPrintable(QStringLiteral("cut at %1: state %2, failure %3, status %4")
                                                     .arg(cut)
                                                     .arg(int(got.state))
                                                     .arg(int(got.failure))
                                                     .arg(got.status)));
        }
    }

    // The client's own bounds: a device's head fits many times over, a body of the reply
    // cap passes, one byte more does not; the header lines of an answer are kept as sent.
    void clientBounds()
    {
        HttpResponseReader fits;
        // Two header lines here and the Content-Length added below give the three fields checked
        // later. The extra blanks around the last value are there to be trimmed.
        const QByteArray head = kOk + "Content-Type: application/json\r\nX-A:  spaced value \r\n";
        const QByteArray body(int(kMaxDeviceReplyBytes), 'b');
        QByteArray whole = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QCOMPARE(fits.Feed(whole.constData(), whole.size()), State::Done);
        QCOMPARE(fits.Body().size(), body.size());
        QCOMPARE(fits.Fields().size(), 3);
        // Fields keep the order in which they were sent, so index 1 is the second header line; the
        // status line is not among them.
        QCOMPARE(fits.Fields()[1].first, QByteArray("X-A"));
        // Blanks around the value are dropped, while the one inside it stays.
        QCOMPARE(fits.Fields()[1].second, QByteArray("spaced value"));

        HttpResponseReader over;
        // No length is given, so nothing announces the excess: the reader has to count the body
        // and fail on the added byte, without a close.
        whole = head + "\r\n" + body + "b";
        QCOMPARE(over.Feed(whole.constData(), whole.size()), State::Failed);
        QCOMPARE(over.failure(), Failure::BodyTooLarge);

        // Endless headers end at 64 KiB of head, whatever comes after.
        HttpResponseReader endless;
        QByteArray lines = kOk;
        // Lines of 12 to 15 bytes are added until the head passes 70 KiB. No blank line follows,
        // so the head never ends by itself.
        for (int i = 0; lines.size() < 70 * 1024; ++i)
            lines += "X-F" + QByteArray::number(i) + ": ffff\r\n";
        endless.Feed(lines.constData(), lines.size());
        QCOMPARE(endless.state(), State::Failed);
        // Thousands of short lines strain both bounds, and the test does not fix which of them is
        // reached first.
        QVERIFY(endless.failure() == Failure::TooManyFields || endless.failure() == Failure::HeadTooLarge);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHttpResponseReader)
#include "tst_httpresponsereader.moc"
