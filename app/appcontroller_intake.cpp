// Download intake, the refresh wait and fresh links as the window reaches them: each forwards
// to DownloadIntake or LinkRefresh, whose signals reach the window through the controller's own.

#include "appcontroller.h"

#include "app/downloadintake.h"
#include "app/linkrefresh.h"
#include "engine/downloadengine.h"
#include "platform/desktop.h"

#include <QDateTime>

// Dereferences the database, engine, task model, naming, save folders and preferences, so these
// must already exist. LinkRefresh is built first because DownloadIntake takes it by reference.
void AppController::createIntake()
{
    // The desktop layer may be replaced after construction (tests record instead of opening).
    linkRefresh = new LinkRefresh(
        *database, *engine, [this](const QUrl &page) { return desktopServices()->openUrl(page); }, this);
    // The clock is read through services each time intake asks for it, giving milliseconds since
    // the epoch, so a clock replaced later is still the one used.
    intake = new DownloadIntake(
        *preferences, *database, *engine, *taskModel, *naming, *saveFolders, *linkRefresh,
        [this] { return services.clock().toMSecsSinceEpoch(); }, this);
    // Like the page opener, the program starter looks the desktop layer up on every call instead
    // of capturing it, so it follows a layer set later through setDesktopServices.
    intake->setProgramStarter([this](const QString &program, const QStringList &arguments) {
        return desktopServices()->startDetached(program, arguments);
    });

    connect(
        linkRefresh, &LinkRefresh::waitingTaskIdChanged, this, &AppController::refreshWaitingTaskIdChanged);
    connect(linkRefresh, &LinkRefresh::tasksChanged, this, &AppController::tasksChanged);
    connect(linkRefresh, &LinkRefresh::notificationRequested, this, &AppController::notificationRequested);
    // Each download that intake adds arms the post-completion action; nothing here clears the flag
    // again.
    connect(intake, &DownloadIntake::downloadAdded, this, [this] { postActionArmed = true; });
    connect(intake, &DownloadIntake::tasksChanged, this, &AppController::tasksChanged);
    connect(intake, &DownloadIntake::showRequested, this, &AppController::showRequested);
    connect(intake, &DownloadIntake::notification, this, &AppController::showNotification);
    connect(intake, &DownloadIntake::showAddDialog, this, &AppController::showAddDialog);
    connect(intake, &DownloadIntake::playlistIntercepted, this, &AppController::playlistIntercepted);
    connect(intake, &DownloadIntake::showTorrentImportDialog, this, &AppController::showTorrentImportDialog);
}

// The waiting task id lives only in LinkRefresh, and its change notice reaches the window through
// the waitingTaskIdChanged connection made in createIntake.
qlonglong AppController::refreshWaitingTaskId() const
{
    return linkRefresh->waitingTaskId();
}

void AppController::setRefreshWaitingTaskId(qlonglong id)
{
    linkRefresh->setWaitingTaskId(id);
}

// Starting and cancelling the wait and applying a fresh link are all carried out by LinkRefresh,
// which reports back through the signals wired in createIntake.
void AppController::startUrlRefreshWaiting(qlonglong taskId)
{
    linkRefresh->startWaiting(taskId);
}

void AppController::cancelUrlRefreshWaiting()
{
    linkRefresh->cancelWaiting();
}

void AppController::refreshTaskUrl(qlonglong taskId, const QString &newUrl)
{
    linkRefresh->refreshTaskUrl(taskId, newUrl);
}

// The new task's id comes straight from DownloadIntake, which was handed the store, engine and
// task model when it was created.
qlonglong AppController::addDownload(const QString &url, const QString &filename, const QString &savePath,
    bool autoStart, const QString &cookies, const QString &headersJson, const QString &audioUrl)
{
    return intake->addDownload(url, filename, savePath, autoStart, cookies, headersJson, audioUrl);
}

// These two call static members of DownloadIntake and never dereference intake, so they also work
// before createIntake has run.
bool AppController::isTorrentRoute(
    const QString &filePath, const QString &url, const QString &contentType) const
{
    return DownloadIntake::isTorrentRoute(filePath, url, contentType);
}

QString AppController::cleanTorrentPathOrMagnet(const QString &input) const
{
    return DownloadIntake::cleanTorrentPathOrMagnet(input);
}

// The result comes back from DownloadIntake unchanged.
bool AppController::checkAndHandleTorrent(const QString &url, const QString &filename, const QString &cookies,
    const QString &headersJson, const QString &contentType)
{
    return intake->checkAndHandleTorrent(url, filename, cookies, headersJson, contentType);
}

void AppController::safeEmitShowTorrentImportDialog(const QString &torrentPathOrMagnet)
{
    intake->safeEmitShowTorrentImportDialog(torrentPathOrMagnet);
}

// Intercepted links, command-line arguments and custom URLs all enter through intake, and any
// download it adds this way arms the post-completion action through the downloadAdded connection.
void AppController::onUrlIntercepted(const QString &url, const QString &filename, qlonglong sizeHint,
    const QString &cookies, const QString &headersJson, const QString &mediaType, const QString &audioUrl)
{
    intake->onUrlIntercepted(url, filename, sizeHint, cookies, headersJson, mediaType, audioUrl);
}

void AppController::onArgumentsReceived(const QStringList &args)
{
    intake->onArgumentsReceived(args);
}

void AppController::handleCustomUrl(const QString &urlStr)
{
    intake->handleCustomUrl(urlStr);
}
