// Start-up around the main window: before it loads, downloads the previous run left running
// are marked Paused and stale side files are swept; while it loads they resume (both through
// the start-up recovery); once the first-run pledge is accepted the deferred start-up runs.

#include "appcontroller.h"

#include "app/preferences.h"
#include "app/startuprecovery.h"
#include "app/updateservice.h"
#include "browser/clipboardmonitor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Once per installation: touch the Downloads folder so the desktop asks for any permission it
// needs at a moment the user expects it.
void triggerFirstLaunchPermissions(Preferences &preferences)
{
    if (preferences.value(Preferences::FirstLaunchPermissionsTriggered).toBool())
        return;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty()) {
        QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Drives);
        QFile probe(QDir(downloads).filePath(QStringLiteral(".qv_permission_test")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.write("1", 1);
            probe.close();
            probe.remove();
        }
    }
    preferences.set(Preferences::FirstLaunchPermissionsTriggered, true);
}

} // namespace

void AppController::performStartupCleanup()
{
    recovery->performStartupCleanup();
}

bool AppController::hasPreviousUnfinishedDownloads() const
{
    return recovery->hasPreviousUnfinishedDownloads();
}

void AppController::restorePreviousDownloads()
{
    recovery->restorePreviousDownloads();
}

void AppController::afterQmlLoaded()
{
    qmlLoaded = true;
    if (pledgeAccepted()) {
        runDeferredStartup();
        return;
    }
    // No link pop-up behind the pledge screen.
    clipboardMonitor->enabled = false;
}

void AppController::runDeferredStartup()
{
    triggerFirstLaunchPermissions(*preferences);

    if (!preferences->value(Preferences::StartupDefaultApplied).toBool()) {
        preferences->set(Preferences::StartupDefaultApplied, true);
        if (!runAtStartup())
            setRunAtStartup(true);
    } else if (runAtStartup()) {
        // Rewrites the entry with the current program path.
        setRunAtStartup(true);
    }

    // A headless run (tests) never reaches the update service.
    if (!services.headless)
        m_updates->startPeriodicChecks();

    if (!database)
        return;
    applySpeedLimit();

    recovery->fillListAndAdopt();
    processQueue();
    // The .torrent association is registered by the desktop integration once it can do so.
    clipboardMonitor->enabled = autoDetectPlaylist();
}
