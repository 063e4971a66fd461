#pragma once

#include "app/controllerservices.h"

#include <QObject>
#include <QStringList>

class AppController;
class QQmlEngine;
class QUrl;

// The start-up steps of the program that live beside main().

// What the command line asks for. Switches are compared exactly and case-sensitively.
struct StartRequest
{
    bool startHidden = false; // "--tray", "--silent" or "--minimized"
    bool postInstall = false; // "--post-install"
    QStringList forwarded; // every other argument, in order
};

// `arguments` are those after the program name.
StartRequest parseStartArguments(const QStringList &arguments);

// The controller's services for this run: the built-in ones, made headless and without a local
// server when the environment sets QV_HEADLESS_TEST (tests that start the program itself), with
// the local server on the port QV_LOCAL_PORT names when it is set. The environment is read here
// only, once per start.
ControllerServices servicesForThisRun();

// Copies every key of the settings of the program's former name that the current settings
// lack; keys present in both keep their current value. Runs at every start while
// "telemetry/uuid" is empty.
void migrateLegacySettings();

// The start right after an installation: the tutorial counts as shown.
void runPostInstallTasks();

// Paths and URLs the desktop asks the program to open arrive as file-open events on the
// application object. They wait until the main window exists and then go, in arrival order,
// to the controller's argument handler.
class FileOpenForwarder : public QObject
{
public:
    explicit FileOpenForwarder(QObject *parent = nullptr);

    // From now on requests go to `controller`; those that waited go at once (queued).
    void setTarget(QObject *controller);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliverPending();

    QObject *target = nullptr;
    QStringList pending;
};

// The handler of the QML engine's objectCreated, run queued. A document that failed to load
// ends the event loop with -1; for the main window it wakes the controller, hands over the
// requests that waited (those of the desktop first, then `forwarded`) and decorates the window.
void onQmlObjectCreated(QObject *object, const QUrl &url, AppController *controller, QQmlEngine *engine,
    FileOpenForwarder *forwarder, const QStringList &forwarded);
