#pragma once
// Opens a web address in the user's browser. Tests put an opener of their own in place.

#include <QUrl>

#include <functional>

using UrlOpener = std::function<bool(const QUrl&)>;

bool OpenUrl(const QUrl& url);
// An empty opener restores the system's browser.
void SetUrlOpener(UrlOpener opener);
