/*
 * Builds the default font once and hands out that one instance. The first GetInstance call reads
 * the current company, and the constructor then registers the fonts its brand profile asks for or
 * settles on Arial. Later calls take the stored pointer without locking, so a later change of
 * company does not alter the font.
 */
#include "widgets/appfont.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"

#include <QFontDatabase>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
const QString kFallbackFamily = QStringLiteral("Arial");

QString RegisterResourceFont(const QString& path)
{
    // A negative id means the font did not load; that and an empty family list both return the
    // empty string, which the constructor skips.
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning("Font resource %s did not register", qPrintable(path));
        return QString();
    }
    return families.first();
}

std::mutex g_fontMutex;
std::atomic<AppFont*> g_font{nullptr};
void DeleteAppFont() { delete g_font.exchange(nullptr); }
} // namespace

AppFont::AppFont(int companyId)
{
    if (BrandProfileFor(companyId).font.openSans) {
        const struct {
            int weight;
            const char* path;
        } resources[] = {
            {57, ":/font/Resource/font/OpenSans-Medium.ttf"},
            {50, ":/font/Resource/font/OpenSans-Regular.ttf"},
            {75, ":/font/Resource/font/OpenSans-Bold.ttf"},
        };
        for (const auto& r : resources) {
            const QString family = RegisterResourceFont(QString::fromLatin1(r.path));
            if (!family.isEmpty())
                families_.insert(r.weight, family);
        }
        // A font that failed to register must not leave the program without a family.
        if (!families_.contains(50))
            families_.insert(50, kFallbackFamily);
    } else {
        families_.insert(50, kFallbackFamily);
    }
    // Weight 50 is in the map on both paths by now; a 57 or 75 that failed stays absent.
    font_.setFamily(families_.value(50));
    font_.setHintingPreference(QFont::PreferNoHinting);
}

AppFont* AppFont::GetInstance()
{
    AppFont* font = g_font.load(std::memory_order_acquire);
    if (font)
        return font;
    std::lock_guard<std::mutex> lock(g_fontMutex);
    // Another thread may have built the font before this one got the lock, so the pointer is read
    // again.
    font = g_font.load(std::memory_order_relaxed);
    if (!font) {
        font = new AppFont(CurrentCompanyId());
        g_font.store(font, std::memory_order_release);
        std::atexit(DeleteAppFont);
    }
    return font;
}
