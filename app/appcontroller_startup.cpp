// Start-up around the main window: before it loads, downloads the previous run left running
// are marked Paused and stale side files are swept; while it loads they resume; once the
// first-run pledge is accepted the list is filled and stored tasks are adopted.

#include "appcontroller.h"

#include "browser/clipboardmonitor.h"
#include "engine/downloadengine.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

constexpr int kInitialActiveIds = 1000;
constexpr int kInitialFinishedIds = 50;

// Once per installation: touch the Downloads folder so the desktop asks for any permission it
// needs at a moment the user expects it.
void triggerFirstLaunchPermissions()
{
    QSettings settings;
    if (settings.value(QStringLiteral("app/firstLaunchPermissionsTriggered"), false).toBool())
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
    settings.setValue(QStringLiteral("app/firstLaunchPermissionsTriggered"), true);
}

} // namespace

void AppController::performStartupCleanup()
{
    previousUnfinishedIds.clear();
    // The torrent preview cache arrives with the torrent side; nothing writes it yet.

    const bool storeOpen = database && database->isOpen();
    if (storeOpen) {
        const QList<qint64> unfinished = database->loadActiveIds(kInitialActiveIds);
        for (qint64 id : unfinished) {
            const QVariantMap row = database->loadTaskMetadata(id);
            if (!row.isEmpty() && DownloadTask::isActiveStatus(row.value(QStringLiteral("status")).toInt()))
                previousUnfinishedIds.insert(id);
        }
        database->pauseActiveTasks(true, true, true);
    }
    const QList<qint64> live = engine->liveTaskIds();
    for (qint64 id : live) {
        const DownloadTask *task = engine->task(id);
        if (task && DownloadTask::isActiveStatus(task->status))
            engine->pauseTask(id);
    }

    // Which side files are orphans is only known from a readable store: without one, partial
    // downloads whose rows merely could not be read must survive.
    bool idsOk = false;
    const QSet<qint64> known = storeOpen ? database->loadAllTaskIds(&idsOk) : QSet<qint64>();
    if (!idsOk) {
        qWarning() << "[Startup Cleanup] task store not readable; leaving every save folder as it is";
        return;
    }
    QStringList folders { defaultSaveDir() };
    const QStringList stored = database->getUniqueSavePaths();
    for (const QString &folder : stored) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders))
        sweepSaveFolder(folder, known);
}

void AppController::sweepSaveFolder(const QString &folder, const QSet<qint64> &knownIds)
{
    // A task row without a folder would make this the working directory: never swept.
    if (folder.isEmpty() || QDir::isRelativePath(folder) || !QFileInfo(folder).isDir())
        return;
    const QDir dir(folder);
    const QStringList staging = dir.entryList({ QStringLiteral("*.tmp_audio") }, QDir::Files | QDir::Hidden);
    for (const QString &name : staging) {
        const QString path = dir.absoluteFilePath(name);
        qDebug().noquote() << "[Startup Cleanup] Removing stale transcode staging file:" << path;
        QFile::remove(path);
    }
    const QStringList metas = dir.entryList({ QStringLiteral("*.part.meta") }, QDir::Files | QDir::Hidden);
    for (const QString &name : metas) {
        const QString metaPath = dir.absoluteFilePath(name);
        QFile meta(metaPath);
        if (!meta.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(meta.readAll());
        meta.close();
        if (!doc.isObject())
            continue;
        const qint64 id = doc.object().value(QStringLiteral("id")).toVariant().toLongLong();
        if (knownIds.contains(id))
            continue;
        qDebug().noquote() << "[Startup Cleanup] Removing orphaned metadata:" << metaPath;
        QFile::remove(metaPath);
        const QString part = metaPath.left(metaPath.size() - 5);
        QFile::remove(part);
        if (part.endsWith(QLatin1String(".part"))) {
            const QString finalPath = part.left(part.size() - 5);
            for (const char *suffix : { ".video", ".audio", ".tmp_audio" })
                QFile::remove(finalPath + QLatin1String(suffix));
        }
    }
}

bool AppController::hasPreviousUnfinishedDownloads() const
{
    return !previousUnfinishedIds.isEmpty();
}

void AppController::restorePreviousDownloads()
{
    const QSet<qint64> ids = std::exchange(previousUnfinishedIds, {});
    for (qint64 id : ids)
        engine->resumeTask(id);
    processQueue();
    emit tasksChanged();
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
    triggerFirstLaunchPermissions();

    QSettings settings;
    if (!settings.value(QStringLiteral("startup/defaultApplied"), false).toBool()) {
        settings.setValue(QStringLiteral("startup/defaultApplied"), true);
        if (!runAtStartup())
            setRunAtStartup(true);
    } else if (runAtStartup()) {
        // Rewrites the entry with the current program path.
        setRunAtStartup(true);
    }

    // A headless run (tests) never reaches the update service.
    if (!services.headless) {
        QTimer::singleShot(services.firstUpdateCheckMs, this, [this] { checkForUpdates(true); });
        if (!updateCheckTimer) {
            updateCheckTimer = new QTimer(this);
            updateCheckTimer->setInterval(services.updateCheckIntervalMs);
            connect(updateCheckTimer, &QTimer::timeout, this, [this] { checkForUpdates(true); });
            updateCheckTimer->start();
        }
    }

    if (!database)
        return;
    applySpeedLimit();

    QList<qint64> initial = database->loadActiveIds(kInitialActiveIds);
    const QList<qint64> finished = database->loadCompletedIds(kInitialFinishedIds, 0);
    for (qint64 id : finished) {
        if (!initial.contains(id))
            initial.append(id);
    }
    taskModel->setInitialIds(initial);

    QSet<qint64> adopt = previousUnfinishedIds;
    const QList<qint64> seeding = database->loadSeedingTorrentIds();
    adopt.unite(QSet<qint64>(seeding.cbegin(), seeding.cend()));
    for (qint64 id : std::as_const(adopt)) {
        if (engine->task(id))
            continue;
        if (DownloadTask *task = database->loadTask(id))
            engine->adoptTask(task);
    }
    processQueue();
    // The .torrent association is registered by the desktop integration once it can do so.
    clipboardMonitor->enabled = autoDetectPlaylist();
}
