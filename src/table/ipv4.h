#pragma once
// IPv4 texts as the tables order them.

#include <QString>
#include <QtGlobal>

// True when the whole text is a strict dotted quad (four octets 0 to 255, no leading
// zeros, nothing else); *address then holds it with the first octet most significant.
bool TextToIpv4(const QString& text, quint32* address);
