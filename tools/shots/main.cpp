// The screenshot program's start-up (see scene.h): it runs each scene named on the command
// line in a process of its own, one after the other, and reports those that failed. A scene's
// process starts up as the program does, from the program folder's config.xml and language
// files, in a settings folder of its own, talking only to loopback.

#include "scene.h"
#include "stage.h"

#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "widgets/qtcatalogue.h"

#include "textcontrast.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace shots {
namespace {

struct SceneEntry {
    QString name;
    QString about;
    SceneFunction run = nullptr;
    SceneOptions options;
};

std::vector<SceneEntry>& Registry()
{
    static std::vector<SceneEntry> scenes;
    return scenes;
}

const SceneEntry* FindScene(const QString& name)
{
    for (const SceneEntry& s : Registry())
        if (s.name == name)
            return &s;
    return nullptr;
}

// Grace beyond a scene's own limit before the driver stops waiting for its process.
constexpr int kDriverGraceSeconds = 20;

// Ends the process with a report when the scene has not ended within its limit: whatever
// holds it (a modal loop, a wait, a run that never ends) cannot hold the caller.
class Deadline {
public:
    Deadline(QString scene, int seconds) : thread_([this, scene, seconds] { Watch(scene, seconds); }) {}
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Watch(const QString& scene, int seconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return ended_; }))
            return;
        std::fprintf(stderr, "tq_shots: scene %s did not end within %d s; its last step: %s\n",
                     qPrintable(scene), seconds, Stage::LastStep().c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread thread_;
};

struct Arguments {
    bool list = false;
    QString oneScene; // set in a scene's own process
    QString language;
    QString programDir;
    QString outputDir;
    QStringList scenes;
};

int Usage(const char* program)
{
    QTextStream(stderr) << "usage: " << program
                        << " [--language FILE] <program folder> <output folder> [scene...]\n"
                           "       "
                        << program << " --list\n";
    return 2;
}

bool Parse(int argc, char* argv[], Arguments& args)
{
    QStringList positional;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--list")) {
            args.list = true;
        } else if ((a == QLatin1String("--language") || a == QLatin1String("--scene")) && i + 1 < argc) {
            (a == QLatin1String("--language") ? args.language : args.oneScene) = QString::fromLocal8Bit(argv[++i]);
        } else if (a.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            positional << a;
        }
    }
    if (args.list)
        return true;
    if (positional.size() < 2)
        return false;
    args.programDir = positional.takeFirst();
    args.outputDir = positional.takeFirst();
    args.scenes = positional;
    return true;
}

int List()
{
    QTextStream out(stdout);
    for (const SceneEntry& s : Registry())
        out << s.name << "\t" << s.about << "\n";
    return 0;
}

// Runs one scene in this process.
int RunScene(int argc, char* argv[], const SceneEntry& scene, const Arguments& args)
{
    Deadline deadline(scene.name, scene.options.limitSeconds);
    // A settings folder of its own: the scene starts from the program folder's defaults and
    // leaves nothing behind.
    QTemporaryDir appData;
    qputenv("APPDATA", QFile::encodeName(appData.path()));
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    SetProgramDirForTesting(args.programDir);
    // Where the tests chose a font, the pictures are drawn in it or not at all.
    const QString font = testenv::TestFontMissing();
    if (!font.isEmpty()) {
        QTextStream(stderr) << font << "\n";
        return 2;
    }
    SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    if (!args.language.isEmpty() && !ReloadLanguageTable(ZQAppSetting::LanguageFilePath(args.language))) {
        QTextStream(stderr) << "cannot read the language file " << args.language << "\n";
        return 2;
    }

    bool ok = false;
    {
        Stage stage(scene.name, QDir(args.outputDir));
        QTimer::singleShot(0, &app, [&] {
            ok = scene.run(stage);
            if (ok && stage.Pictures().isEmpty() && !stage.Skipped())
                stage.Fail(QStringLiteral("no picture taken"));
            ok = ok && !stage.Failed();
            app.quit();
        });
        app.exec();
        stage.TearDown();
    }
    setting->FreeLanguage();
    RemoveLanguageQtCatalogue();
    return ok ? 0 : 1;
}

// Runs each scene in a process of its own, one after the other.
int RunScenes(int argc, char* argv[], const Arguments& args)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    std::vector<const SceneEntry*> scenes;
    for (const QString& name : args.scenes) {
        const SceneEntry* s = FindScene(name);
        if (!s) {
            err << "no scene named " << name << "; " << argv[0] << " --list names them\n";
            return 2;
        }
        scenes.push_back(s);
    }
    if (scenes.empty())
        for (const SceneEntry& s : Registry())
            scenes.push_back(&s);
    if (!QDir().mkpath(args.outputDir)) {
        err << "cannot make the output folder " << args.outputDir << "\n";
        return 2;
    }

    QStringList failed;
    for (const SceneEntry* s : scenes) {
        QStringList childArgs{QStringLiteral("--scene"), s->name};
        if (!args.language.isEmpty())
            childArgs << QStringLiteral("--language") << args.language;
        childArgs << args.programDir << args.outputDir;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        const int limitMs = (s->options.limitSeconds + kDriverGraceSeconds) * 1000;
        if (!child.waitForStarted() || !child.waitForFinished(limitMs)) {
            err << "scene " << s->name << " did not end; stopped\n";
            child.kill();
            child.waitForFinished();
            failed << s->name;
        } else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            failed << s->name;
        }
    }
    if (!failed.isEmpty()) {
        err << "failed scenes: " << failed.join(QLatin1Char(' ')) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

bool AddScene(const char* name, const char* about, SceneFunction run, SceneOptions options)
{
    if (FindScene(QString::fromLatin1(name))) {
        std::fprintf(stderr, "tq_shots: two scenes named %s\n", name);
        std::abort();
    }
    auto& scenes = Registry();
    const SceneEntry entry{QString::fromLatin1(name), QString::fromUtf8(about), run, options};
    scenes.insert(std::upper_bound(scenes.begin(), scenes.end(), entry,
                                   [](const SceneEntry& a, const SceneEntry& b) { return a.name < b.name; }),
                  entry);
    return true;
}

} // namespace shots

int main(int argc, char* argv[])
{
    // Every scene's device traffic stays on this machine.
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.0.0.1");
    shots::Arguments args;
    if (!shots::Parse(argc, argv, args))
        return shots::Usage(argv[0]);
    if (args.list)
        return shots::List();
    if (args.oneScene.isEmpty())
        return shots::RunScenes(argc, argv, args);
    const shots::SceneEntry* scene = shots::FindScene(args.oneScene);
    if (!scene) {
        QTextStream(stderr) << "no scene named " << args.oneScene << "\n";
        return 2;
    }
    return shots::RunScene(argc, argv, *scene, args);
}
