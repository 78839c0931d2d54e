// The second program's asynchronous client reading whatever a device sends back: each input's
// first byte says in pieces of how many bytes the rest arrives (0: at once), the rest is what
// the device writes before it closes the connection. The answer's reader keeps within every
// bound it has, and a body it delivers is read into an object as the client reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QJsonObject>

#include "variant/quillet/asynchttp.h"
#include "variant/quillet/httpresponsereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = data[0] % 17;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t total = size - 1;
    const HttpResponseReader::Limits limits;
    HttpResponseReader reader(limits);
    const size_t step = piece == 0 ? (total == 0 ? 1 : total) : piece;
    for (size_t at = 0; at < total; at += step)
        reader.Feed(bytes + at, qint64(total - at < step ? total - at : step));
    reader.Close();
    if (reader.Body().size() > limits.bodyBytes || reader.Fields().size() > limits.headFields)
        std::abort();
    if (reader.HeadRead() && (reader.Status() < 100 || reader.Status() > 999))
        std::abort();
    if (reader.state() == HttpResponseReader::State::Done)
        (void)ReadReplyObject(reader.Body()).value(QLatin1String("result"));
    return 0;
}
