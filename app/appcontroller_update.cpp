// Updates and what's new as the window sees them: each member forwards to the update check, the
// installer or the badges, whose signals reach the window through the controller's own.

#include "appcontroller.h"

#include "app/preferences.h"
#include "app/updateinstaller.h"
#include "app/updateservice.h"
#include "app/whatsnew.h"

void AppController::createUpdateTopics()
{
    m_installer = new UpdateInstaller(*preferences, *networkManager, *desktop, services, this);
    m_updates = new UpdateService(*preferences, *m_installer, *networkManager, *desktop, services, this);
    m_whatsNew = new WhatsNew(*preferences, this);

    connect(m_updates, &UpdateService::updateAvailable, this, &AppController::updateAvailable);
    connect(m_updates, &UpdateService::checkFinished, this, &AppController::updateCheckFinished);
    connect(m_updates, &UpdateService::pendingChanged, this, &AppController::updatePendingChanged);
    // The window's restart button follows the waiting installer; the pending-update label is
    // told as well, after it.
    connect(m_installer, &UpdateInstaller::restartPendingChanged, this,
        &AppController::isUpdateRestartPendingChanged);
    connect(m_installer, &UpdateInstaller::restartPendingChanged, this, &AppController::updatePendingChanged);
    connect(m_installer, &UpdateInstaller::pausedChanged, this, &AppController::updatePausedChanged);
    connect(m_installer, &UpdateInstaller::downloadProgress, this, &AppController::updateDownloadProgress);
    connect(m_installer, &UpdateInstaller::downloadFinished, this, &AppController::updateDownloadFinished);
    connect(m_whatsNew, &WhatsNew::featuresChanged, this, &AppController::newFeaturesChanged);
}

void AppController::checkForUpdates(bool silent)
{
    m_updates->check(silent);
}

void AppController::deferUpdate(const QString &version, int buildNum)
{
    m_updates->deferUpdate(version, buildNum);
}

void AppController::clearUpdatePending()
{
    m_updates->clearPending();
}

bool AppController::updatePending() const
{
    return m_updates->isPending();
}

void AppController::clearUpdatePendingIfUpToDate()
{
    m_updates->clearPendingIfUpToDate();
}

void AppController::openExternalUrl(const QString &url)
{
    m_updates->openExternalUrl(url);
}

QString AppController::updateTempPath() const
{
    return UpdateInstaller::tempPath();
}

bool AppController::isUpdateRestartPending() const
{
    return m_installer->isRestartPending();
}

void AppController::setUpdateRestartPending(bool pending)
{
    m_installer->setRestartPending(pending);
}

bool AppController::updatePaused() const
{
    return m_installer->isPaused();
}

void AppController::downloadAndInstallUpdate(const QString &url)
{
    m_installer->download(url);
}

void AppController::pauseUpdateDownload()
{
    m_installer->pause();
}

void AppController::resumeUpdateDownload()
{
    m_installer->resume();
}

void AppController::cancelUpdateDownload()
{
    m_installer->cancel();
}

void AppController::installAndRestart()
{
    m_installer->installAndRestart();
}

QStringList AppController::newFeatures() const
{
    return m_whatsNew->features();
}

void AppController::initWhatsNew()
{
    m_whatsNew->init();
}

void AppController::markFeatureSeen(const QString &key)
{
    m_whatsNew->markSeen(key);
}
