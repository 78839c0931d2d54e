#pragma once
// The process-wide settings: the brand profile read from "config.xml", the offered and
// current language and protocol, the default device credentials, and the objects that
// are told about changes (as posted events, one per listener).

#include <QByteArray>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

class QTimer;

// The language whose texts stand in for a language file that is missing or unreadable.
extern const QString kFallbackLanguageFile;

// Notice event types posted to the listeners.
enum SettingsNotice {
    EventLanguageChanged = 1005,
    EventProtocolChanged = 1017,
    EventAutoSearch = 1019,
    EventPasswordChanged = 1028,
};

// The company id of the running brand, read from the one settings object. Code reads it
// here rather than from the object's field.
int CurrentCompanyId();
// The protocol the program talks to devices with now (0 the wrapper's, 1 the native one),
// likewise.
int CurrentProtocol();

class ZQAppSetting : public QObject {
    Q_OBJECT
public:
    // Public so that tests can load settings files into objects of their own; the program
    // uses the one object of GetInstance.
    ZQAppSetting();
    ~ZQAppSetting() override;

    static ZQAppSetting* GetInstance();

    // Reads "config.xml" from the settings folder (copying the shipped one there on first
    // start) and completes the brand profile. Runs once per object.
    void Load();
    // Patches the user's choices into "config.xml" in place. The language is kept by its
    // file: while the brand does not offer the file the settings name (its first language
    // stands in), the file stays named until a language is chosen.
    void Save();
    // Loads the current language's texts; a missing or unreadable file falls back to
    // kFallbackLanguageFile (said on stderr).
    void LoadLanguage();
    void FreeLanguage();

    void AddListener(QObject* o);
    void RemoveListener(QObject* o);

    // Makes language position n current. A position whose file is missing or unreadable is
    // refused (false): the current language and its texts stay.
    bool ChangeLanguage(int n);
    void ChangeProtocol(int n);
    void ChangeSearchMenu(int n);
    void SetPassword(const QString& p);
    // The login new devices start with. Devices are made on the search's library threads
    // while the settings dialog may change the password, so this copy is taken under a lock.
    void GetDefaultLogin(QString* user, QString* password) const;

    void StartTimer();
    void StopTimer();

    void Lock() { opMutex.lock(); }
    void Unlock() { opMutex.unlock(); }
    bool GetExitFlag() const { return exitFlag.load(); }
    void SetExitFlag(bool flag) { exitFlag.store(flag); }

    // The file name of the current language: the entry of languageFiles that the current
    // position points to, or, when "config.xml" does not list it, the brand's own name.
    QString CurrentLanguageFile() const;
    // The file name of the language at menu position `pos`, the same way; empty outside the list.
    QString LanguageFileAt(int pos) const;
    // The file whose texts are shown: the current language's, or kFallbackLanguageFile when
    // that one could not be read; the current language's before any was loaded.
    QString ShownLanguageFile() const;
    // Absolute path of a language file in the program folder's "Language" folder.
    static QString LanguageFilePath(const QString& fileName);
    // The settings file in the settings folder.
    static QString SettingsFilePath();

    // Read directly by their users. Fields that other threads read are atomics.
    QString version;
    std::atomic<int> companyId{0};
    std::vector<int> languageList;
    std::vector<int> languageNameIds;
    std::vector<int> protocolList;
    int curLanguagePos = 0;
    std::atomic<int> curProtocol{0};
    int searchMenuPos = 0;
    int configuredProtocol = -1;
    bool onvifTimeoutSet = false;
    bool hasCurpro = false;
    std::atomic<bool> searchPageCurrent{true};
    QString qtTranslatorFile;
    QString defaultUser;
    // The 8-bit encoding of the devices' channel names ("ChannelNameEncoding" of
    // "config.xml"); read at start-up, before any task runs.
    QByteArray channelNameEncoding = QByteArrayLiteral("UTF-8");
    QString defaultPassword;
    QString extraPassword;
    QString passwordHex;
    QStringList languageFiles;
    // The brand's language set in menu order (the names behind languageList).
    QStringList languageSetFiles;

public slots:
    void HandleTimer();

private:
    void PostNotice(int type);
    void SetDefaultPassword(const QString& p);
    void ReadSettingsFile(const QString& path, int* cursel);
    void ApplyBrandTables(int cursel);

    std::vector<QPointer<QObject>> listeners;
    QTimer* timer = nullptr;
    std::atomic<bool> exitFlag{false};
    QMutex opMutex;
    mutable std::mutex loginMutex_; // guards defaultUser and defaultPassword against readers off the GUI thread
    bool loaded = false;
    QString shownLanguageFile_;
    // The entry of "config.xml" that names the language chosen last, while the brand does
    // not offer it (its first language stands in): a save keeps naming it, so that the
    // next brand that offers it starts in it. -1 once a language is chosen here.
    int keptLanguageIndex_ = -1;
};
