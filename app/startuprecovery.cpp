/*
 * Reconciles stored and live downloads with what the previous run left. performStartupCleanup
 * remembers stored tasks still marked active, pauses them in the store and in the engine, then
 * sweeps side files of unknown task ids from each save folder. restorePreviousDownloads later
 * resumes that remembered set and empties it, and fillListAndAdopt fills the list and hands stored
 * tasks to the engine; it reads the same set, so the remembered tasks are adopted only when it
 * runs before the set is emptied.
 */
#include "startuprecovery.h"

#include "app/preferences.h"
#include "engine/downloadengine.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

// At most this many unfinished ids, and this many newest finished ids, are read at start.
constexpr int kInitialActiveIds = 1000;
constexpr int kInitialFinishedIds = 50;

} // namespace

StartupRecovery::StartupRecovery(DownloadEngine &engine, Database &database, TaskListModel &list,
    Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_database(database)
    , m_list(list)
    , m_preferences(preferences)
{
}

void StartupRecovery::performStartupCleanup()
{
    // Cleared first, so a second call remembers only what this call finds.
    m_previousUnfinishedIds.clear();
    // PLACEHOLDER(torrent): sweepTorrentPreviewCache() goes first here; nothing writes that cache yet.

    const bool storeOpen = m_database.isOpen();
    if (storeOpen) {
        const QList<qint64> unfinished = m_database.loadActiveIds(kInitialActiveIds);
        for (qint64 id : unfinished) {
            const QVariantMap row = m_database.loadTaskMetadata(id);
            // Each id is checked against its own row: a row that cannot be read, or whose status
            // is no longer active, is not remembered.
            if (!row.isEmpty() && DownloadTask::isActiveStatus(row.value(QStringLiteral("status")).toInt()))
                m_previousUnfinishedIds.insert(id);
        }
        // All three categories are paused in the store; the remembered set is what later tells
        // which ones to resume.
        m_database.pauseActiveTasks(true, true, true);
    }
    const QList<qint64> live = m_engine.liveTaskIds();
    for (qint64 id : live) {
        const DownloadTask *task = m_engine.task(id);
        if (task && DownloadTask::isActiveStatus(task->status))
            m_engine.pauseTask(id);
    }

    // Which side files are orphans is only known from a readable store: without one, partial
    // downloads whose rows merely could not be read must survive.
    bool idsOk = false;
    // With the store closed idsOk stays false, which leads to the early return below.
    const QSet<qint64> known = storeOpen ? m_database.loadAllTaskIds(&idsOk) : QSet<qint64>();
    if (!idsOk) {
        qWarning() << "[Startup Cleanup] task store not readable; leaving every save folder as it is";
        return;
    }
    // The default save folder comes first and each stored folder is added once.
    QStringList folders { m_preferences.defaultSaveDir() };
    const QStringList stored = m_database.getUniqueSavePaths();
    for (const QString &folder : stored) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders))
        sweepSaveFolder(folder, known);
}

void StartupRecovery::sweepSaveFolder(const QString &folder, const QSet<qint64> &knownIds)
{
    // A task row without a folder would make this the working directory: never swept.
    if (folder.isEmpty() || QDir::isRelativePath(folder) || !QFileInfo(folder).isDir())
        return;
    const QDir dir(folder);
    // Staging files are removed whatever task they belonged to.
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
        // A meta file without a numeric id reads as 0 and is treated as orphaned unless 0 is a
        // known id.
        const qint64 id = doc.object().value(QStringLiteral("id")).toVariant().toLongLong();
        if (knownIds.contains(id))
            continue;
        qDebug().noquote() << "[Startup Cleanup] Removing orphaned metadata:" << metaPath;
        QFile::remove(metaPath);
        // Dropping the 5 characters ".meta" turns "clip.mp4.part.meta" into "clip.mp4.part";
        // dropping ".part" then gives "clip.mp4", whose .video, .audio and .tmp_audio files go too
        // while clip.mp4 itself stays.
        const QString part = metaPath.left(metaPath.size() - 5);
        QFile::remove(part);
        if (part.endsWith(QLatin1String(".part"))) {
            const QString finalPath = part.left(part.size() - 5);
            for (const char *suffix : { ".video", ".audio", ".tmp_audio" })
                QFile::remove(finalPath + QLatin1String(suffix));
        }
    }
}

void StartupRecovery::restorePreviousDownloads()
{
    // The set is taken and emptied before any resume, so a second call resumes nothing.
    const QSet<qint64> ids = std::exchange(m_previousUnfinishedIds, {});
    for (qint64 id : ids)
        m_engine.resumeTask(id);
    emit queueRunRequested();
    emit tasksChanged();
}

void StartupRecovery::fillListAndAdopt()
{
    QList<qint64> initial = m_database.loadActiveIds(kInitialActiveIds);
    const QList<qint64> finished = m_database.loadCompletedIds(kInitialFinishedIds, 0);
    for (qint64 id : finished) {
        // Finished ids follow the unfinished ones; an id in both lists is kept once, in its first
        // place.
        if (!initial.contains(id))
            initial.append(id);
    }
    m_list.setInitialIds(initial);

    QSet<qint64> adopt = m_previousUnfinishedIds;
    const QList<qint64> seeding = m_database.loadSeedingTorrentIds();
    adopt.unite(QSet<qint64>(seeding.cbegin(), seeding.cend()));
    for (qint64 id : std::as_const(adopt)) {
        // Tasks the engine already holds are skipped; only stored tasks that load are adopted, and
        // they are not started here.
        if (m_engine.task(id))
            continue;
        if (DownloadTask *task = m_database.loadTask(id))
            m_engine.adoptTask(task);
    }
}
