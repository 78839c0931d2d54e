/*
 * Sends a web address to the opener set by SetUrlOpener, or to QDesktopServices while none is set.
 */
#include "widgets/urlopener.h"

#include <QDesktopServices>

namespace {
UrlOpener& Opener()
{
    static UrlOpener opener;
    return opener;
}
} // namespace

bool OpenUrl(const QUrl& url)
{
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}

void SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}
