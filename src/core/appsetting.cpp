/*
 * Keeps the program's settings in one process-wide object: reads the user's settings file once,
 * completes it with the brand's tables, and writes changes back. Load must run before the
 * languages and protocols are used; LoadLanguage then fills the text table from the position Load
 * settled. A change updates the members first, then saves, then posts a notice to the registered
 * listeners, so they find the new state when they handle it. Languages are known by two numbers,
 * the position in the brand's list and the index among the file's entries, and languageList maps
 * the first to the second.
 */
#include "core/appsetting.h"

#include "core/apppaths.h"
#include "core/brandprofile.h"
#include "core/brandtables.h"
#include "core/configcipher.h"
#include "core/languagetable.h"
#include "core/settingsfile.h"
#include "core/shippeddefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextCodec>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <mutex>

const QString kFallbackLanguageFile = QStringLiteral("ENU.xml");

namespace {
constexpr int kAutoSearchIntervalMs = 5000;

// Surrounding blanks are ignored; text that is no decimal int, empty or overflowing included,
// gives 0, which callers cannot tell from a real 0.
int ReadDecimal(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

std::mutex g_settingMutex;
std::atomic<ZQAppSetting*> g_setting{nullptr};

void DeleteAppSetting()
{
    // The pointer is emptied before the object is destroyed, and deleting null does nothing.
    delete g_setting.exchange(nullptr);
}
} // namespace

ZQAppSetting::ZQAppSetting()
{
    // The shipped login is only the starting point: the settings file and then the brand's
    // password key may each replace the password during Load.
    const ShippedDefaults& defaults = ShippedDefaults::Get();
    defaultUser = defaults.defaultUser;
    defaultPassword = defaults.defaultPassword;
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ZQAppSetting::HandleTimer);
}

ZQAppSetting::~ZQAppSetting()
{
    // The timer is also a child of this object; deleting it here takes it out of the children, so
    // QObject's destructor does not delete it again.
    timer->stop();
    delete timer;
}

// Asking for the company or the protocol creates the settings object if needed but does not load
// it: before Load, the answer is the member's initial value.
int CurrentCompanyId() { return ZQAppSetting::GetInstance()->companyId.load(); }

int CurrentProtocol() { return ZQAppSetting::GetInstance()->curProtocol.load(); }

ZQAppSetting* ZQAppSetting::GetInstance()
{
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished object, so later calls take no lock.
    ZQAppSetting* setting = g_setting.load(std::memory_order_acquire);
    if (setting)
        return setting;
    std::lock_guard<std::mutex> lock(g_settingMutex);
    // Looked at again under the lock, because another thread may have created the object since the
    // first look. Without this, two could be made and the exit handler registered twice.
    setting = g_setting.load(std::memory_order_relaxed);
    if (!setting) {
        setting = new ZQAppSetting;
        g_setting.store(setting, std::memory_order_release);
        std::atexit(DeleteAppSetting);
    }
    return setting;
}

QString ZQAppSetting::SettingsFilePath()
{
    return GetSettingDir().filePath(QStringLiteral("config.xml"));
}

QString ZQAppSetting::LanguageFilePath(const QString& fileName)
{
    return ProgramDir() + QStringLiteral("/Language/") + fileName;
}

QString ZQAppSetting::CurrentLanguageFile() const { return LanguageFileAt(curLanguagePos); }

// Differs from the chosen file after LoadLanguage has fallen back; until a table has been loaded,
// the chosen file stands in.
QString ZQAppSetting::ShownLanguageFile() const
{
    return shownLanguageFile_.isEmpty() ? CurrentLanguageFile() : shownLanguageFile_;
}

QString ZQAppSetting::LanguageFileAt(int pos) const
{
    if (pos < 0 || pos >= int(languageList.size()))
        return QString();
    // The index is -1 for a brand file without an entry. With brand files A, B and only B listed,
    // languageList is {-1, 0}: position 0 takes A from the brand's list below, position 1 takes B
    // from the file's.
    const int index = languageList[pos];
    if (index >= 0 && index < languageFiles.size())
        return languageFiles.at(index);
    // "config.xml" does not list the brand's file: use the brand's own name for it.
    return languageSetFiles.value(pos);
}

void ZQAppSetting::Load()
{
    // A second pass would append every language entry again and shift what the positions mean, so
    // only the first call does anything.
    if (loaded)
        return;
    loaded = true;

    const QString path = SettingsFilePath();
    if (!QFile::exists(path))
        CopyShippedSettingsFile(ProgramDir() + QStringLiteral("/config.xml"), path);

    // Stays -1 when the file names no language, which ApplyBrandTables takes as the brand's first
    // one.
    int cursel = -1;
    ReadSettingsFile(path, &cursel);
    // Without a readable file the brand profile is still completed (company 0), so that
    // the program has its languages and protocols.
    ApplyBrandTables(cursel);
}

void ZQAppSetting::ReadSettingsFile(const QString& path, int* cursel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader xml(&file);
    // A malformed file also ends the loop, since the reader reports its end after an error; what
    // was read up to there is kept.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Taken before the element's text is read, because reading the text moves the reader on to
        // the end tag.
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.hasAttribute(QLatin1String("cursel"))) {
            *cursel = ReadDecimal(attributes.value(QLatin1String("cursel")).toString());
        } else if (attributes.hasAttribute(QLatin1String("name"))) {
            const QString name = attributes.value(QLatin1String("name")).toString();
            // The place in this list is the number "cursel" refers to, so entries are kept in file
            // order, and languageNameIds grows in step with it.
            languageFiles.append(name);
            languageNameIds.push_back(LanguageNameTextId(name));
        } else if (attributes.hasAttribute(QLatin1String("curpro"))) {
            // Only 1 selects protocol 1; any other value, unreadable text included, gives 0.
            // hasCurpro tells a configured 0 from no setting at all.
            configuredProtocol = ReadDecimal(attributes.value(QLatin1String("curpro")).toString()) == 1 ? 1 : 0;
            hasCurpro = true;
        }

        // Checked for every element, whether or not one of the attributes above matched.
        const QStringRef name = xml.name();
        if (name == QLatin1String("Company")) {
            companyId = ReadDecimal(xml.readElementText());
        } else if (name == QLatin1String("Version")) {
            version = xml.readElementText();
        } else if (name == QLatin1String("ChannelNameEncoding")) {
            const QByteArray encoding = xml.readElementText().trimmed().toLatin1();
            if (!encoding.isEmpty())
                channelNameEncoding = encoding;
        } else if (name == QLatin1String("Password")
                   && BrandProfileFor(companyId).settings.passwordInSettingsFile) {
            // The brand is looked up with the company read so far, so Company has to come before
            // Password in the file. The hex text is kept as read, so that a later Save writes the
            // same password back.
            passwordHex = xml.readElementText();
            const QByteArray plain = ConfigCipher::GetInstance()->Decrypt(QByteArray::fromHex(passwordHex.toLatin1()));
            SetDefaultPassword(QString::fromUtf8(plain));
        }
    }
}

void ZQAppSetting::ApplyBrandTables(int cursel)
{
    // Needs the company and the language entries from the settings file, so it runs after the
    // reading.
    const BrandProfile::Settings& brand = BrandProfileFor(companyId).settings;
    const ProtocolProfile& protocols = brand.protocols;
    protocolList = protocols.protocols;
    curProtocol = protocols.current;
    if (protocols.searchMenuPos >= 0)
        searchMenuPos = protocols.searchMenuPos;

    // The configured protocol wins over the brand's own only if the brand offers it: a file with
    // protocol 1 under a brand that has just 0 leaves the brand's current one in place.
    if (hasCurpro
        && std::find(protocolList.begin(), protocolList.end(), configuredProtocol) != protocolList.end()) {
        curProtocol = configuredProtocol;
        if (brand.searchMenuFollowsProtocol)
            searchMenuPos = configuredProtocol;
    }

    const LanguageSet& set = brand.languages;
    languageSetFiles = set.files;
    // indexOf gives -1 for a file without an entry; the position is still added, so that
    // languageList and languageSetFiles stay aligned.
    for (const QString& file : set.files)
        languageList.push_back(languageFiles.indexOf(file));
    const ShippedDefaults& defaults = ShippedDefaults::Get();
    // Comes after the reading, so a brand with a password key overrides a password found in the
    // settings file.
    if (!set.passwordKey.isEmpty())
        SetDefaultPassword(defaults.passwords.value(set.passwordKey));
    if (!set.extraPasswordKey.isEmpty())
        extraPassword = defaults.passwords.value(set.extraPasswordKey);

    if (cursel == -1) {
        curLanguagePos = 0;
    } else {
        // Turns the file's index into a brand position. With entries A, B, C and brand files C, A,
        // languageList is {2, 0}: cursel 2 gives position 0, while cursel 1 names B, which the
        // brand lacks, and is kept aside.
        const auto it = std::find(languageList.begin(), languageList.end(), cursel);
        if (it != languageList.end())
            curLanguagePos = int(it - languageList.begin());
        else
            keptLanguageIndex_ = cursel; // chosen under another brand: not this one's to forget
    }

    // Has to wait until curLanguagePos is settled above.
    qtTranslatorFile = QtTranslationFileFor(CurrentLanguageFile());
}

void ZQAppSetting::Save()
{
    SettingsPatch patch;
    // A position outside the list, as with a brand without languages, is saved as index 0.
    const bool hasPos = curLanguagePos >= 0 && curLanguagePos < int(languageList.size());
    patch.languageIndex = hasPos ? languageList[curLanguagePos] : 0;
    if (keptLanguageIndex_ >= 0) {
        // The language shown only stands in for the one chosen under another brand: a save
        // of the protocol or the password must not turn it into the choice.
        patch.languageIndex = keptLanguageIndex_;
    } else if (hasPos && patch.languageIndex < 0) {
        // A language of the brand that the file does not list gets its entry, so that the
        // next start finds it: "cursel" cannot name a file that is not listed.
        patch.newLanguageFile = languageSetFiles.value(curLanguagePos);
    }
    patch.protocol = curProtocol;
    if (BrandProfileFor(companyId).settings.passwordInSettingsFile)
        patch.passwordHex = passwordHex;
    // Set by the patching when it appends a language entry; still -1 means there is nothing to
    // take over.
    int added = -1;
    // As the next start reads the file: the entry after the ones read at start (a file that
    // changed behind the program is read anew by the next start).
    if (PatchSettingsFile(SettingsFilePath(), patch, &added) && added >= 0 && added == languageFiles.size()) {
        // The lists in memory follow the file: with two entries known and a third added at index
        // 2, the name goes to place 2 and the positions of that file change from -1 to 2. The next
        // Save then writes the index and adds no second entry.
        languageFiles.append(patch.newLanguageFile);
        languageNameIds.push_back(LanguageNameTextId(patch.newLanguageFile));
        for (size_t i = 0; i < languageList.size(); ++i)
            if (languageList[i] < 0 && languageSetFiles.value(int(i)) == patch.newLanguageFile)
                languageList[i] = added;
    }
}

void ZQAppSetting::LoadLanguage()
{
    const QString file = CurrentLanguageFile();
    if (!file.isEmpty() && CreateLanguageTable(LanguageFilePath(file))) {
        shownLanguageFile_ = file;
        return;
    }
    // Without this the whole window would stay blank, the language menu included.
    qWarning("Language file \"%s\" is missing or unreadable; showing the texts of %s instead",
             qPrintable(file), qPrintable(kFallbackLanguageFile));
    if (!CreateLanguageTable(LanguageFilePath(kFallbackLanguageFile))) {
        qWarning("Language file \"%s\" is missing or unreadable as well; no texts are shown",
                 qPrintable(kFallbackLanguageFile));
        return;
    }
    // curLanguagePos stays untouched, so the user's choice survives the fallback; just the shown
    // file and Qt's own translation follow the fallback.
    shownLanguageFile_ = kFallbackLanguageFile;
    qtTranslatorFile = QtTranslationFileFor(kFallbackLanguageFile);
}

void ZQAppSetting::FreeLanguage()
{
    FreeLanguageTable();
}

void ZQAppSetting::AddListener(QObject* o)
{
    if (!o)
        return;
    // An object registered twice would get each notice twice.
    const auto it = std::find_if(listeners.begin(), listeners.end(),
                                 [o](const QPointer<QObject>& p) { return p.data() == o; });
    if (it == listeners.end())
        listeners.emplace_back(o);
}

void ZQAppSetting::RemoveListener(QObject* o)
{
    // Entries whose object has been destroyed are dropped along the way.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [o](const QPointer<QObject>& p) { return p.isNull() || p.data() == o; }),
                    listeners.end());
}

void ZQAppSetting::PostNotice(int type)
{
    for (const QPointer<QObject>& listener : listeners) {
        // Each listener needs an event of its own, because the event queue takes ownership and
        // deletes it after delivery. Handling happens later, in the listener's event loop.
        if (listener)
            QCoreApplication::postEvent(listener.data(), new QEvent(QEvent::Type(type)), Qt::NormalEventPriority);
    }
}

bool ZQAppSetting::ChangeLanguage(int n)
{
    // Choosing the current language or a position outside the list reloads and saves nothing, yet
    // still posts the notice and returns true.
    if (n >= 0 && n < int(languageList.size()) && n != curLanguagePos) {
        const QString file = LanguageFileAt(n);
        // The table is reloaded before any member changes, so a failure leaves the old choice in
        // force, with no save and no notice.
        if (file.isEmpty() || !ReloadLanguageTable(LanguageFilePath(file))) {
            qWarning("Language file \"%s\" is missing or unreadable; the language stays as it is",
                     qPrintable(file));
            return false;
        }
        curLanguagePos = n;
        shownLanguageFile_ = file;
        qtTranslatorFile = QtTranslationFileFor(file);
        // Dropped before Save, which would otherwise write the index kept from the other brand
        // instead of this choice.
        keptLanguageIndex_ = -1;
        Save();
    }
    PostNotice(EventLanguageChanged);
    return true;
}

void ZQAppSetting::ChangeProtocol(int n)
{
    // n is a position in protocolList, not a protocol: with the list {1, 0}, n = 0 selects
    // protocol 1. The notice goes out even when nothing changed.
    if (n >= 0 && n < int(protocolList.size()) && protocolList[n] != curProtocol) {
        curProtocol = protocolList[n];
        Save();
    }
    PostNotice(EventProtocolChanged);
}

void ZQAppSetting::ChangeSearchMenu(int n)
{
    // Kept even when n is no position in protocolList; ChangeProtocol then just posts its notice.
    searchMenuPos = n;
    ChangeProtocol(n);
}

void ZQAppSetting::SetPassword(const QString& p)
{
    SetDefaultPassword(p);
    const QByteArray local = QTextCodec::codecForLocale()->fromUnicode(p);
    // Renewed before Save, which writes this text for brands that keep the password in the
    // settings file.
    passwordHex = QString::fromLatin1(ConfigCipher::GetInstance()->Encrypt(local).toHex());
    Save();
    PostNotice(EventPasswordChanged);
}

void ZQAppSetting::SetDefaultPassword(const QString& p)
{
    std::lock_guard<std::mutex> lock(loginMutex_);
    defaultPassword = p;
}

void ZQAppSetting::GetDefaultLogin(QString* user, QString* password) const
{
    // Both are copied under one lock, so a password being set on another thread is never read
    // halfway. Neither pointer may be null.
    std::lock_guard<std::mutex> lock(loginMutex_);
    *user = defaultUser;
    *password = defaultPassword;
}

void ZQAppSetting::StartTimer()
{
    // Starting a running QTimer would begin its interval anew, so repeated calls could put the
    // search off; an active timer is left alone.
    if (BrandProfileFor(companyId).settings.autoRefreshSearch && !timer->isActive())
        timer->start(kAutoSearchIntervalMs);
}

void ZQAppSetting::StopTimer()
{
    if (timer->isActive())
        timer->stop();
}

void ZQAppSetting::HandleTimer()
{
    PostNotice(EventAutoSearch);
}
