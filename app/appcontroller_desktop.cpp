/*
 * Connects the window to the desktop layer and keeps the process's memory low. The controller owns
 * the desktop services object and shares it by reference with the installer, the update service
 * and the crash guard, so replacing it must repoint all three. Opening files, revealing them in a
 * folder and the file and folder pickers all go through that layer. Size and speed text come from
 * DownloadTask's formatters. When the window hides, and on each garbage-collection tick, the QML
 * engine's caches are trimmed, the store may be shrunk and the process heap is trimmed.
 */
#include "appcontroller.h"

#include "app/crashguard.h"
#include "app/trayicon.h"
#include "app/updateinstaller.h"
#include "app/updateservice.h"
#include "browser/nativehost.h"
#include "engine/downloadengine.h"
#include "platform/desktop.h"
#include "platform/memory.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QQmlEngine>

void AppController::setDesktopServices(std::unique_ptr<qv::platform::DesktopServices> layer)
{
    // Move-assigning destroys the previously owned layer, so each topic that was given the old one
    // is handed the new one right after.
    desktop = std::move(layer);
    // The topics that reach the desktop follow the new layer.
    m_installer->setDesktopServices(*desktop);
    m_updates->setDesktopServices(*desktop);
    m_crashGuard->setDesktopServices(*desktop);
}

QList<DownloadTask *> AppController::liveTasks() const
{
    // The engine parents every task it holds.
    return engine->findChildren<DownloadTask *>(QString(), Qt::FindDirectChildrenOnly);
}

void AppController::openFileNative(const QString &filePath)
{
    // The desktop's opener starts its own process, so the window never waits for it.
    desktop->openUrl(QUrl::fromLocalFile(filePath));
}

void AppController::showInFolder(const QString &filePath)
{
    qv::platform::showInFolder(*desktop, filePath);
}

QString AppController::browseForFile(const QString &title, const QString &filter) const
{
    return desktop->pickFile(title, defaultSaveDir(), filter);
}

// File picks always start in the default save folder, while folder picks start in the given folder
// and fall back to the default save folder only when it is empty.
QString AppController::browseForFolder(const QString &startDir) const
{
    return desktop->pickFolder(
        QStringLiteral("Choose folder"), startDir.isEmpty() ? defaultSaveDir() : startDir);
}

QString AppController::humanSize(qlonglong bytes) const
{
    return DownloadTask::humanSize(bytes);
}

QString AppController::humanSpeed(qlonglong bps) const
{
    // The speed formatter takes a double, so the integer byte rate is converted first.
    return DownloadTask::humanSpeed(double(bps));
}

void AppController::setPlaylistWizardOpen(bool open)
{
    if (nativeHost)
        nativeHost->setPlaylistWizardOpen(open);
}

void AppController::notifyMinimizedToTray()
{
    // Once the flag is set, this method never shows the notice again, and it shows nothing at all
    // when no tray is available.
    if (trayNoticeShown || !trayAvailable())
        return;
    trayNoticeShown = true;
    trayIcon->showMessage(tr("Tarrowind"),
        tr("Still running in the background. Click the tray icon to reopen, or right-click to quit."));
}

void AppController::onWindowHidden()
{
    if (qmlEngine) {
        qmlEngine->trimComponentCache();
        qmlEngine->collectGarbage();
        qmlEngine->collectGarbage();
    }
    // Unlike the periodic tick, hiding the window shrinks the store whatever state the downloads
    // are in.
    if (database)
        database->shrinkMemory();
    qv::platform::trimHeap();
}

void AppController::onGcTick()
{
    if (qmlEngine) {
        qmlEngine->trimComponentCache();
        qmlEngine->collectGarbage();
    }
    // Shrinking the store vacuums and checkpoints it: not while downloads are busy.
    bool busy = false;
    const QList<DownloadTask *> live = liveTasks();
    for (const DownloadTask *task : live) {
        // Only Queued and Downloading count as busy: for example, a task that is Paused, Preparing
        // or Reconnecting does not hold back the shrink.
        if (task->status == DownloadTask::Queued || task->status == DownloadTask::Downloading)
            busy = true;
    }
    if (!busy && database)
        database->shrinkMemory();
    qv::platform::trimHeap();
}
