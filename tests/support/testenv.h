#pragma once
// A private program folder and APPDATA for one test: the shipped defaults.ini and
// config.xml, the shipped language files and the test language (text n reads "T<n>").

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

// Whether this build runs under the thread sanitizer (the TSan stage of .ci/run), where every
// thread runs several times slower: a suite whose case spreads over many simulated devices only
// to have many (a search that lists them all) takes fewer there, and tests threads, not capacity
// (bench/run measures that).
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// The checkout's root, its shipped program files and the suites' shared test data.
QString SourceDir();
QString DistDir();
QString TestDataDir();
// A file or folder of this build tree, by its path below the tree's root ("sim/devsim").
QString BuiltPath(const QString& relative);
// A program's laid-out folder in this build tree, and its executable (variant: "tarrow").
QString ProgramDir(const QString& variant);
QString ProgramFile(const QString& variant);
QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& bytes);
// A long table of cases can be run in shares, each by a ctest entry of its own (TQ_SHARD
// "k/n", set by tq_add_test's SHARDS): true when the case at `position` is this run's.
// Every case is this run's when the suite is not sharded.
bool InThisShard(int position);

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    bool isValid() const { return ok_; }
    QString appData() const { return appData_.path(); }
    QString programDir() const { return programDir_.path(); }
    // The program's settings folder under this APPDATA (not created by this call).
    QString settingsDir() const;
    QString settingsFile() const { return settingsDir() + QStringLiteral("/config.xml"); }

    // Replaces the program folder's shipped config.xml.
    void setShippedConfig(const QByteArray& xml);
    // Writes config.xml straight into the settings folder (as if a previous run left it).
    void setSettingsConfig(const QByteArray& xml);

private:
    QTemporaryDir appData_;
    QTemporaryDir programDir_;
    QByteArray oldAppData_;
    bool hadAppData_ = false;
    bool ok_ = false;
};

} // namespace testenv
