#include "appcontroller.h"

#include "app/startup.h"
#include "browser/nativehost.h"
#include "platform/desktop.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

void AppController::restartApp()
{
    // Frees the local server's port for the new process at once.
    if (nativeHost)
        nativeHost->stop();
    // The new process brings its window up: the start switches (hidden in the tray, the one-off
    // post-install start) are not passed on, every other argument is.
    const QStringList arguments = parseStartArguments(QCoreApplication::arguments().mid(1)).forwarded;
    desktop->startDetached(QCoreApplication::applicationFilePath(), arguments);
    QCoreApplication::quit();
}

void AppController::resetApp()
{
    qDebug() << "[AppController] Resetting application to factory state...";
    // The queue stops and every running download is paused before the store goes away.
    stopAll();
    if (taskModel)
        taskModel->setInitialIds({});
    if (database)
        database->close();

    const struct
    {
        QStandardPaths::StandardLocation location;
        const char *warning;
    } folders[] = {
        { QStandardPaths::AppDataLocation, "[AppController] Failed to delete AppData directory:" },
        { QStandardPaths::AppLocalDataLocation, "[AppController] Failed to delete Local AppData directory:" },
    };
    for (const auto &folder : folders) {
        QDir dir(QStandardPaths::writableLocation(folder.location));
        if (dir.exists() && !dir.removeRecursively())
            qWarning().noquote() << folder.warning << dir.path();
    }
    {
        QSettings settings;
        settings.clear();
    }
    QSettings().sync();
    // Objects that read the store once (the theme) keep their values until the new process reads
    // the cleared store: the restart is part of the reset.
    restartApp();
}
