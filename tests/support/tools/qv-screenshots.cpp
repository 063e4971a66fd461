// qv-screenshots OUTDIR
// Pictures of the window for the documentation and for looking at it: a sandboxed store seeded
// with about twenty tasks in every status, two of them downloading for real from the loopback
// test server, then the main window in classic dark and light, a glass style and a wallpaper
// style, each in English and Arabic; a progress window while downloading and once completed; the
// Add Download window; the settings page from top to bottom, the crash prompt, the feedback form
// and the update window, each in English and Arabic; the countdown before a power action. Run it
// under a display (scripts/screenshots.sh uses xvfb-run).

#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/clipboardmonitor.h"
#include "browser/registryintegration.h"
#include "engine/downloadengine.h"
#include "media/clipcontroller.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "testhttpserver.h"
#include "ui/thememanager.h"
#include "windowharness.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>

#include <cstdio>

using namespace qv::test;

namespace {

// Runs the event loop for `ms` milliseconds, so bindings, animations and downloads move on.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void seed(Database &db)
{
    struct Row
    {
        const char *name;
        int status;
        qint64 total;
        qint64 done;
        bool torrent;
        qint64 queue;
    };
    const Row rows[] = {
        { "ubuntu-24.04-desktop-amd64.iso", DownloadTask::Completed, 6114656256, 6114656256, false, 0 },
        { "Quarterly report 2026.pdf", DownloadTask::Completed, 2411724, 2411724, false, 0 },
        { "holiday-photos.zip", DownloadTask::Paused, 734003200, 301989888, false, 0 },
        { "podcast-episode-42.mp3", DownloadTask::Failed, 58720256, 10485760, false, 0 },
        { "setup-tools.tar.gz", DownloadTask::Cancelled, 104857600, 52428800, false, 0 },
        { "lecture-01.1080p.mp4", DownloadTask::Queued, 0, 0, false, 1 },
        { "lecture-02.1080p.mp4", DownloadTask::Queued, 0, 0, false, 1 },
        { "dataset-large.csv", DownloadTask::Paused, 2147483648, 1073741824, false, 1 },
        { "Debian netinst", DownloadTask::Completed, 659554304, 659554304, true, 0 },
        { "Open movie collection", DownloadTask::Paused, 4294967296, 1288490189, true, 0 },
        { "fonts-pack.7z", DownloadTask::Completed, 15728640, 15728640, false, 0 },
        { "drivers-2.3.1.exe", DownloadTask::Failed, 0, 0, false, 0 },
        { "wallpaper-4k.png", DownloadTask::Completed, 8388608, 8388608, false, 0 },
        { "music-album.flac", DownloadTask::Paused, 314572800, 0, false, 0 },
        { "e-book.epub", DownloadTask::Completed, 1048576, 1048576, false, 0 },
        { "vm-image.qcow2", DownloadTask::Queued, 0, 0, false, 0 },
        { "source-code.zip", DownloadTask::Completed, 20971520, 20971520, false, 2 },
        { "presentation.pptx", DownloadTask::Failed, 5242880, 1048576, false, 0 },
    };
    qint64 id = 1;
    for (const Row &r : rows) {
        DownloadTask t;
        t.id = id;
        t.url = QStringLiteral("https://downloads.example.com/files/%1").arg(id);
        t.originalUrl = t.url;
        t.fileName = QString::fromUtf8(r.name);
        t.savePath = QDir(appDataDir()).filePath(QStringLiteral("Downloads"));
        t.status = r.status;
        t.totalBytes = r.total;
        t.downloaded = r.done;
        t.isTorrent = r.torrent;
        t.queueId = r.queue;
        t.createdAt = QDateTime::currentDateTime().addSecs(-3600 * (20 - id));
        if (r.status == DownloadTask::Completed)
            t.completedAt = t.createdAt.addSecs(600);
        if (r.status == DownloadTask::Failed)
            t.errorText = QStringLiteral("Connection lost");
        db.saveTask(&t);
        ++id;
    }
}

// Saves the main window (when `withMain`) and every other visible window: PREFIX.png for the
// first, PREFIX-N.png for the others.
void grabWindows(const QString &dir, const QString &prefix, QQuickWindow *main, bool withMain)
{
    int n = 0;
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (!quick || !quick->isVisible() || (quick == main) != withMain)
            continue;
        const QString path = QDir(dir).filePath(
            n == 0 ? prefix + QStringLiteral(".png") : QStringLiteral("%1-%2.png").arg(prefix).arg(n));
        if (quick->grabWindow().save(path))
            std::printf("%s\n", qPrintable(path));
        ++n;
    }
}

// The settings page screenful by screenful, and each overlay of the window's controller
// dialogs: the crash prompt, the feedback form (written, then sent) and the update window
// (offered, then downloading), as PREFIX-LANGUAGE.png.
void grabControllerWindows(const QString &dir, QQuickWindow *main, const QString &language)
{
    const auto grab = [&](const char *name) {
        settle(700);
        grabWindows(dir, QStringLiteral("%1-%2").arg(QLatin1String(name), language), main, true);
    };
    QQuickItem *root = main->contentItem();
    main->setProperty("currentPage", 1);
    QQuickItem *flick = findItemNamed(root, QStringLiteral("settingsFlick"));
    settle(700); // the page lays itself out once shown
    const qreal end = qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
    // One picture per screenful, the last one at the end of the page.
    const qreal step = flick->height() - 40;
    int n = 1;
    for (qreal y = 0;; y += step) {
        flick->setProperty("contentY", qMin(y, end));
        grab(qPrintable(QStringLiteral("settings-%1").arg(n++)));
        if (y >= end)
            break;
    }
    flick->setProperty("contentY", 0);
    main->setProperty("currentPage", 0);

    QQuickItem *prompt = findItemNamed(root, QStringLiteral("crashReportOverlay"));
    QMetaObject::invokeMethod(prompt, "show");
    grab("crash-prompt");
    prompt->setVisible(false);

    QQuickItem *form = findItemNamed(root, QStringLiteral("feedbackOverlay"));
    QMetaObject::invokeMethod(form, "openForCrash");
    findItemNamed(form, QStringLiteral("feedbackInput"))
        ->setProperty("text", QStringLiteral("It stopped while I was adding a second download."));
    grab("feedback-form");
    form->setProperty("phase", 2);
    form->setProperty("resultOk", true);
    form->setProperty("resultText", QStringLiteral("Thanks! Your report was sent. 💙"));
    grab("feedback-sent");
    form->setVisible(false);

    QQuickItem *update = findItemNamed(root, QStringLiteral("updateOverlay"));
    QMetaObject::invokeMethod(update, "show", Q_ARG(QVariant, QStringLiteral("1.4.0")),
        Q_ARG(QVariant, 2026120101),
        Q_ARG(QVariant, QStringLiteral("https://downloads.example.com/Tarrowind_Setup.exe")),
        Q_ARG(QVariant, QStringLiteral("Faster downloads of many small files, and a clearer queue page.")));
    grab("update-offer");
    update->setProperty("phase", 1);
    update->setProperty("percent", 42);
    grab("update-downloading");
    update->setProperty("phase", 3);
    grab("update-restart");
    update->setVisible(false);
}

void hideAllBut(QQuickWindow *main)
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (w != main && w->isVisible())
            QMetaObject::invokeMethod(w, "close"); // the window's own close, which also lets it go
    }
    settle(800);
}

} // namespace

int main(int argc, char **argv)
{
    IsolatedEnvironment sandbox;
    QApplication app(argc, argv);
    setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qv-screenshots OUTDIR\n");
        return 2;
    }
    const QString out = QDir(args.at(1)).absolutePath();
    QDir().mkpath(out);

    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
    QSettings().setValue(QStringLiteral("app/closeToTray"), false);
    {
        std::unique_ptr<Database> db = freshStore();
        seed(*db);
    }
    TestHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    auto *theme = new ThemeManager(&app);
    auto *controller = new AppController(ControllerServices::headlessBuiltIn(), &app);
    auto *clip = new ClipController(&app);
    controller->setQmlEngine(&engine);
    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("Theme"), theme);
    context->setContextProperty(QStringLiteral("App"), controller);
    context->setContextProperty(QStringLiteral("TaskModel"), controller->taskModel);
    context->setContextProperty(QStringLiteral("Clipboard"), controller->clipboardMonitor);
    context->setContextProperty(QStringLiteral("Registry"), controller->registry);
    context->setContextProperty(QStringLiteral("Clip"), clip);
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *main = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!main)
        return 1;
    controller->afterQmlLoaded();
    main->show();

    // Two real downloads, slow enough to be caught running; one small one that completes.
    const QString folder = QDir(appDataDir()).filePath(QStringLiteral("Downloads"));
    const qint64 running = controller->addDownload(
        server.url(QStringLiteral("/linux-kernel.tar.xz?size=268435456&rate=300000")),
        QStringLiteral("linux-kernel.tar.xz"), folder, true);
    controller->addDownload(server.url(QStringLiteral("/game-assets.bin?size=536870912&rate=200000")),
        QStringLiteral("game-assets.bin"), folder, true);
    const qint64 small = controller->addDownload(
        server.url(QStringLiteral("/notes.txt?size=200000")), QStringLiteral("notes.txt"), folder, true);
    settle(3000);

    const struct
    {
        const char *name;
        bool dark;
        bool glass;
        const char *style;
        const char *wallpaper;
    } looks[] = {
        { "dark", true, false, "normal", "fluid" },
        { "light", false, false, "normal", "fluid" },
        { "glass", true, true, "deep_blue", "fluid" },
        { "wallpaper", true, true, "gstyle", "sunset" },
    };
    for (const char *language : { "en", "ar" }) {
        controller->setLanguage(QString::fromLatin1(language));
        for (const auto &look : looks) {
            theme->setRealGlass(look.glass);
            theme->setRealGlassStyle(QString::fromLatin1(look.style));
            theme->setGstyleWallpaper(QString::fromLatin1(look.wallpaper));
            theme->setDark(look.dark);
            settle(700);
            grabWindows(out,
                QStringLiteral("home-%1-%2").arg(QLatin1String(look.name), QLatin1String(language)), main,
                true);
        }
    }
    controller->setLanguage(QStringLiteral("en"));
    theme->setRealGlass(false);
    theme->setDark(true);

    // Starts and the finished download opened their own progress windows: one at a time here.
    hideAllBut(main);
    QMetaObject::invokeMethod(main, "openProgressWindow", Q_ARG(QVariant, running));
    settle(1500);
    grabWindows(out, QStringLiteral("progress-downloading"), main, false);
    hideAllBut(main);
    QMetaObject::invokeMethod(main, "openProgressWindow", Q_ARG(QVariant, small));
    settle(1500);
    grabWindows(out, QStringLiteral("progress-completed"), main, false);
    hideAllBut(main);

    emit controller->showAddDialog(server.url(QStringLiteral("/report-final.pdf?size=3145728")),
        QStringLiteral("report-final.pdf"), 3145728, QString(), QString(), QString());
    settle(1500);
    grabWindows(out, QStringLiteral("add-download"), main, false);
    grabWindows(out, QStringLiteral("add-download-over-home"), main, true);

    hideAllBut(main);
    for (const char *language : { "en", "ar" }) {
        controller->setLanguage(QString::fromLatin1(language));
        grabControllerWindows(out, main, QString::fromLatin1(language));
    }
    controller->setLanguage(QStringLiteral("en"));

    // The countdown before a power action (the headless controller's power layer only records),
    // dark in English and light in Arabic.
    controller->triggerQueuePostAction(2);
    settle(1200);
    grabWindows(out, QStringLiteral("post-action-en"), main, true);
    controller->setLanguage(QStringLiteral("ar"));
    theme->setDark(false);
    controller->triggerQueuePostAction(3);
    settle(1200);
    grabWindows(out, QStringLiteral("post-action-ar"), main, true);
    controller->cancelPostQueueAction();
    controller->setLanguage(QStringLiteral("en"));
    theme->setDark(true);

    controller->engine->pauseTask(running);
    return 0;
}
