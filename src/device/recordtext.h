#pragma once
// The text fields of a search record (and of the devices' other fixed blocks): read up to the
// first zero and never past the field; written as Latin-1 bytes cut to leave the terminating
// zero, the rest of the field zero.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstring>

template <std::size_t N>
QString RecordText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(strnlen(field, N)));
}

template <std::size_t N>
void PutRecordText(char (&field)[N], const QString& text)
{
    std::memset(field, 0, N);
    const QByteArray bytes = text.toLatin1();
    std::memcpy(field, bytes.constData(), std::min(std::size_t(bytes.size()), N - 1));
}
