/*
 * Start-up steps main() runs around the controller: turning the command line into a StartRequest,
 * choosing the services from the environment, copying legacy settings, marking the tutorial after
 * an installation and joining the main window to the controller. Desktop file-open events are held
 * by FileOpenForwarder until onQmlObjectCreated gives it the controller; from then on each request
 * is posted queued to the controller's onArgumentsReceived.
 */
#include "startup.h"

#include "app/appcontroller.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QMetaObject>
#include <QQuickWindow>
#include <QSettings>
#include <QUrl>

namespace {

// Hands `arguments` to the controller's argument handler from the event loop.
void forwardArguments(QObject *controller, const QStringList &arguments)
{
    // The slot is looked up by name at run time, so renaming onArgumentsReceived is noticed only
    // when this call fails.
    QMetaObject::invokeMethod(
        controller, "onArgumentsReceived", Qt::QueuedConnection, Q_ARG(QStringList, arguments));
}

} // namespace

StartRequest parseStartArguments(const QStringList &arguments)
{
    StartRequest request;
    for (const QString &argument : arguments) {
        // Any other spelling, such as "--Tray", is not a switch and lands in forwarded.
        if (argument == QLatin1String("--tray") || argument == QLatin1String("--silent")
            || argument == QLatin1String("--minimized"))
            request.startHidden = true;
        else if (argument == QLatin1String("--post-install"))
            request.postInstall = true;
        else
            request.forwarded.append(argument);
    }
    return request;
}

ControllerServices servicesForThisRun()
{
    // Only the presence of the variable counts; its value is not read.
    ControllerServices services = qEnvironmentVariableIsSet("QV_HEADLESS_TEST")
        ? ControllerServices::headlessBuiltIn()
        : ControllerServices::builtIn();
    // A test that talks to the program itself gives it a port of its own.
    if (qEnvironmentVariableIsSet("QV_LOCAL_PORT"))
        services.listenPort = NativeHost::portFromEnvironment();
    return services;
}

void migrateLegacySettings()
{
    QSettings current;
    // Once the current settings hold a telemetry id, the legacy settings are not read at all.
    if (!current.value(QStringLiteral("telemetry/uuid")).toString().isEmpty())
        return;
    const QSettings legacy(QStringLiteral("Quorvane"), QStringLiteral("Razidave Dovezir"));
    const QStringList keys = legacy.allKeys();
    for (const QString &key : keys) {
        // Only missing keys are copied, so a value the user already changed under the current name
        // stays.
        if (!current.contains(key))
            current.setValue(key, legacy.value(key));
    }
    if (!keys.isEmpty())
        current.sync();
}

void runPostInstallTasks()
{
    QSettings settings;
    settings.setValue(QStringLiteral("onboarding/tutorialShown"), true);
    settings.sync();
}

FileOpenForwarder::FileOpenForwarder(QObject *parent)
    : QObject(parent)
{
}

void FileOpenForwarder::setTarget(QObject *controller)
{
    target = controller;
    deliverPending();
}

void FileOpenForwarder::deliverPending()
{
    if (!target || pending.isEmpty())
        return;
    // The list is emptied before forwarding so each request is handed over once, even when
    // setTarget and an event both call this.
    const QStringList requests = pending;
    pending.clear();
    forwardArguments(target, requests);
}

bool FileOpenForwarder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);
    const auto *open = static_cast<QFileOpenEvent *>(event);
    QString request = open->file();
    // A local file path is preferred; the URL is used only when the event names no file.
    if (request.isEmpty() && !open->url().isEmpty())
        request = open->url().toString();
    if (!request.isEmpty())
        pending.append(request);
    deliverPending();
    // The event is consumed even when it carried neither a file nor a URL.
    return true;
}

void onQmlObjectCreated(QObject *object, const QUrl &url, AppController *controller, QQmlEngine *engine,
    FileOpenForwarder *forwarder, const QStringList &forwarded)
{
    if (!object) {
        qCritical().noquote() << "[Startup] the window could not be loaded:" << url.toString();
        QCoreApplication::exit(-1);
        return;
    }
    // Other documents the engine creates are ignored; only a URL ending in "/Main.qml" starts the
    // hand-over.
    if (!url.toString().endsWith(QLatin1String("/Main.qml")))
        return;
    controller->afterQmlLoaded();
    controller->setQmlEngine(engine);
    // setTarget posts the waiting desktop requests before forwarded is posted below, which keeps
    // desktop requests first.
    forwarder->setTarget(controller);
    if (!forwarded.isEmpty())
        forwardArguments(controller, forwarded);
    if (auto *window = qobject_cast<QQuickWindow *>(object))
        controller->applyWindowDecorations(window, true);
    qInfo() << "[Startup] main window ready";
}
