#include "app/appcontroller.h"
#include "app/logfile.h"
#include "app/runtimecheck.h"
#include "app/sessionmarker.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "browser/clipboardmonitor.h"
#include "browser/nativebridge.h"
#include "browser/registryintegration.h"
#include "engine/downloadengine.h"
#include "media/clipcontroller.h"
#include "tasklist/tasklistmodel.h"
#include "ui/thememanager.h"

#include <QApplication>
#include <QIcon>
#include <QLockFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.local"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarrowind"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3.4"));
}

} // namespace

int main(int argc, char **argv)
{
    // Started by a browser as its native-messaging host: relay one message and end. No window
    // and no display are needed, and nothing but the reply may reach standard output.
    if (argc > 1 && std::strncmp(argv[1], "chrome-extension://", 19) == 0) {
        QCoreApplication bridge(argc, argv);
        qInstallMessageHandler(myMessageHandler);
        setApplicationIdentity();
        return runNativeHostBridge(argc, argv);
    }

    if (!verifySingleRuntimeEnvironment())
        return -1;

    QApplication app(argc, argv);
    qInstallMessageHandler(myMessageHandler);
    setApplicationIdentity();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/appicon.png")));

    migrateLegacySettings();
    // Closing or hiding the window never ends the program by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto *forwarder = new FileOpenForwarder(&app);
    app.installEventFilter(forwarder);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // Held until the process ends: never unlocked, never deleted.
    static QLockFile *g_instanceLock = nullptr;
    if (!g_instanceLock)
        g_instanceLock = new QLockFile(instanceLockPath());
    if (!takeInstanceLock(*g_instanceLock)) {
        switch (handOffToRunningInstance(*g_instanceLock, arguments, NativeHost::portFromEnvironment())) {
        case HandOffResult::Accepted:
            return 0;
        case HandOffResult::InstanceNotAnswering:
            std::fprintf(stderr,
                "Tarrowind is already running but does not respond. "
                "Close it (or end its process) and start Tarrowind again.\n");
            return 1;
        case HandOffResult::RunAsFullInstance:
            break;
        }
    }

    qInfo().noquote() << "[Startup] Tarrowind" << QCoreApplication::applicationVersion() << "starting, pid"
                      << QCoreApplication::applicationPid();

    const StartRequest request = parseStartArguments(arguments);
    if (request.postInstall)
        runPostInstallTasks();

    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    auto *theme = new ThemeManager(&app);
    auto *controller = new AppController(servicesForThisRun(), &app);
    auto *clip = new ClipController(&app);

    QObject::connect(theme, &ThemeManager::themeChanged, controller, &AppController::updateTrayIconFiles);
    QObject::connect(
        theme, &ThemeManager::appearanceChanged, controller, &AppController::updateTrayIconFiles);

    // Without a tray a hidden window could never be reached again: show it after all.
    bool startHidden = request.startHidden;
    if (startHidden && !controller->trayAvailable()) {
        qWarning() << "[Startup] no system tray: showing the window although asked to start hidden";
        startHidden = false;
    }
    controller->setStartHidden(startHidden);
    // Downloads the previous run left running are marked Paused (the window's start-up resumes
    // them) and side files no task owns any more are swept, all before any QML exists.
    controller->performStartupCleanup();

    // Before the marker's clean-up is armed: an unclean end of the last run is read from it.
    controller->initCrashGuard();
    armSessionMarkerCleanup(sessionMarkerPath());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [controller] {
        qInfo() << "[Startup] quitting";
        // Torrents keep what they have on disk only through their resume data.
        controller->engine->persistAllTorrentResumeData(2000);
        removeSessionMarker();
    });

    QGuiApplication::setLayoutDirection(
        controller->language() == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);

    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("Theme"), theme);
    context->setContextProperty(QStringLiteral("App"), controller);
    context->setContextProperty(QStringLiteral("TaskModel"), controller->taskModel);
    context->setContextProperty(QStringLiteral("Clipboard"), controller->clipboardMonitor);
    context->setContextProperty(QStringLiteral("Registry"), controller->registry);
    context->setContextProperty(QStringLiteral("Clip"), clip);

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [controller, &engine, forwarder, forwarded = request.forwarded](QObject *object, const QUrl &url) {
            onQmlObjectCreated(object, url, controller, &engine, forwarder, forwarded);
        },
        Qt::QueuedConnection);

    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    const int exitCode = QApplication::exec();
    qInfo() << "[Startup] exit code" << exitCode;
    return exitCode;
}
