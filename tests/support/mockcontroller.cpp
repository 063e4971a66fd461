/*
 * Records each QML call into m_calls through record, which also emits callsChanged so bindings on
 * calls update. A few invokables also answer from a public field (previousUnfinished,
 * addDownloadResult, folderChoice) or reproduce a visible effect: showNotification re-emits its
 * arguments, and dismissCrashReport clears hasPendingCrash. loadQueues, suggestFilename and
 * humanSize compute a reply and record nothing. callsNamed reads the log back filtered by name.
 */
#include "mockcontroller.h"

#include <QUrl>
#include <QVariantMap>

MockController::MockController(QObject *parent)
    : QObject(parent)
{
}

void MockController::clearCalls()
{
    // callsChanged is emitted even when the log was already empty, so bindings re-evaluate either
    // way.
    m_calls.clear();
    emit callsChanged();
}

QVariantList MockController::callsNamed(const QString &name) const
{
    QVariantList found;
    for (const QVariant &call : m_calls) {
        const QVariantMap map = call.toMap();
        // Only the args list is kept. After addDownload("u") and setTaskQueue(3, 1),
        // callsNamed("setTaskQueue") gives [[3, 1]].
        if (map.value(QStringLiteral("name")).toString() == name)
            found.append(QVariant(map.value(QStringLiteral("args"))));
    }
    return found;
}

void MockController::record(const QString &name, const QVariantList &args)
{
    // Arguments are stored as the method received them, so C++ defaults appear in full. A QML call
    // of addDownload("u") records seven arguments, with autoStart true and the rest empty strings.
    m_calls.append(QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("args"), args } });
    emit callsChanged();
}

bool MockController::hasPreviousUnfinishedDownloads()
{
    record(QStringLiteral("hasPreviousUnfinishedDownloads"));
    // The query is recorded before the answer, so a test can see it was asked even when the answer
    // is false.
    return previousUnfinished;
}

void MockController::restorePreviousDownloads()
{
    record(QStringLiteral("restorePreviousDownloads"));
}

void MockController::startVideoExtraction(const QString &url, const QString &cookies)
{
    record(QStringLiteral("startVideoExtraction"), { url, cookies });
}

void MockController::showNotification(const QString &title, const QString &message)
{
    record(QStringLiteral("showNotification"), { title, message });
    // The controller's notice reaches the window as well as the tray.
    emit notificationRequested(title, message);
}

qlonglong MockController::addDownload(const QString &url, const QString &filename, const QString &savePath,
    bool autoStart, const QString &cookies, const QString &headersJson, const QString &audioUrl)
{
    record(QStringLiteral("addDownload"),
        { url, filename, savePath, autoStart, cookies, headersJson, audioUrl });
    // Every call returns the same id until a test changes addDownloadResult.
    return addDownloadResult;
}

void MockController::setTaskQueue(qlonglong taskId, int queueId)
{
    record(QStringLiteral("setTaskQueue"), { taskId, queueId });
}

QVariantList MockController::loadQueues()
{
    // Returns no queues and records nothing, so anything that lists queues sees an empty list.
    return {};
}

QString MockController::suggestFilename(const QString &url) const
{
    return QUrl(url).fileName();
}

QString MockController::browseForFolder(const QString &startDir)
{
    record(QStringLiteral("browseForFolder"), { startDir });
    // With the default empty folderChoice, the caller sees a cancelled picker.
    return folderChoice;
}

QString MockController::humanSize(qlonglong bytes) const
{
    // There is no unit scaling: 1536 gives "1536 B", so tests can match the exact number.
    return QString::number(bytes) + QStringLiteral(" B");
}

void MockController::markFeatureSeen(const QString &key)
{
    record(QStringLiteral("markFeatureSeen"), { key });
}

void MockController::restartApp()
{
    record(QStringLiteral("restartApp"));
}

void MockController::startUrlRefreshWaiting(qlonglong taskId)
{
    record(QStringLiteral("startUrlRefreshWaiting"), { taskId });
}

void MockController::cancelPostQueueAction()
{
    record(QStringLiteral("cancelPostQueueAction"));
}

void MockController::cancelUrlRefreshWaiting()
{
    record(QStringLiteral("cancelUrlRefreshWaiting"));
}

void MockController::refreshTaskUrl(qlonglong taskId, const QString &newUrl)
{
    record(QStringLiteral("refreshTaskUrl"), { taskId, newUrl });
}

void MockController::checkForUpdates(bool silent)
{
    record(QStringLiteral("checkForUpdates"), { silent });
}

void MockController::downloadAndInstallUpdate(const QString &url)
{
    record(QStringLiteral("downloadAndInstallUpdate"), { url });
}

void MockController::pauseUpdateDownload()
{
    record(QStringLiteral("pauseUpdateDownload"));
}

void MockController::resumeUpdateDownload()
{
    record(QStringLiteral("resumeUpdateDownload"));
}

void MockController::cancelUpdateDownload()
{
    record(QStringLiteral("cancelUpdateDownload"));
}

void MockController::installAndRestart()
{
    record(QStringLiteral("installAndRestart"));
}

void MockController::deferUpdate(const QString &version, int buildNum)
{
    record(QStringLiteral("deferUpdate"), { version, buildNum });
}

void MockController::openFileNative(const QString &filePath)
{
    record(QStringLiteral("openFileNative"), { filePath });
}

void MockController::showInFolder(const QString &filePath)
{
    record(QStringLiteral("showInFolder"), { filePath });
}

void MockController::dismissCrashReport()
{
    record(QStringLiteral("dismissCrashReport"));
    // The field is changed and its signal emitted by hand, because direct member writes skip the
    // property system's notification; QML bound to hasPendingCrash then sees the change.
    hasPendingCrash = false;
    emit hasPendingCrashChanged();
}

void MockController::submitFeedback(const QString &description, bool isCrash)
{
    record(QStringLiteral("submitFeedback"), { description, isCrash });
}
