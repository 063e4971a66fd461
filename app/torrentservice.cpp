/*
 * Keeps the engine's torrent session in step with the preferences by applying them once in the
 * constructor and again on each change signal, and turns import choices into torrent tasks.
 * start() decides for each new task whether it starts at once, waits as Queued in startQueue, or
 * stays Paused, comparing activeCount() with the MaxActiveTorrents preference. processQueue()
 * later starts waiting ids while slots are free, and requeuePaused() fills startQueue again. The
 * counts and speed totals read only the engine's live tasks, never stored rows.
 */
#include "torrentservice.h"

#include "app/preferences.h"
#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace lt = libtorrent;

namespace {

// These five states are the ones counted against the active limit; any other status, Queued and
// Paused among them, leaves the slot free.
bool isActiveTorrentStatus(int s)
{
    return s == DownloadTask::Preparing || s == DownloadTask::Downloading || s == DownloadTask::Reconnecting
        || s == DownloadTask::Resuming || s == DownloadTask::Merging;
}

// The priorities of the files the import window left selected: 4 for those, 0 for the rest. Empty
// (every file at the default) when the file cannot be read as a torrent.
QList<int> selectedPriorities(const QString &link, const QVariantList &selected)
{
    QList<int> priorities;
    // A magnet link is never read as a file, so it too gets the empty list.
    if (TorrentSession::isMagnet(link))
        return priorities;
    const auto info = TorrentSession::readTorrentFile(link, nullptr);
    if (!info)
        return priorities;
    const int n = info->num_files();
    // Every file starts at 0 and only valid selected indices are raised. Example: 3 files and
    // selection {0, 2, 7} give [4, 0, 4]; index 7 is ignored.
    priorities.fill(0, n);
    for (const QVariant &v : selected) {
        const int i = v.toInt();
        if (i >= 0 && i < n)
            priorities[i] = 4;
    }
    return priorities;
}

} // namespace

TorrentService::TorrentService(
    Preferences &prefs, DownloadEngine &engine, Database &db, bool loopbackOnly, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_engine(engine)
    , m_db(db)
{
    // The loopback overlay is installed only when asked for, and before the calls below touch the
    // session.
    if (loopbackOnly)
        m_engine.torrentSession()->setSettingsOverlay(TorrentSession::loopbackSettings());
    // The cap first, so that the session is created with it.
    applyUploadLimit();
    applySupport();
    // Each of the three upload settings re-runs the whole of applyUploadLimit, so boost and cap
    // always go to the engine together. Seeding is applied only when its preference changes, not
    // in the constructor.
    connect(&prefs, &Preferences::torrentUploadLimitEnabledChanged, this, &TorrentService::applyUploadLimit);
    connect(&prefs, &Preferences::torrentUploadLimitKBpsChanged, this, &TorrentService::applyUploadLimit);
    connect(&prefs, &Preferences::torrentUploadBoostSeedingChanged, this, &TorrentService::applyUploadLimit);
    connect(&prefs, &Preferences::torrentSupportEnabledChanged, this, &TorrentService::applySupport);
    connect(&prefs, &Preferences::disableSeedingChanged, this, &TorrentService::applySeeding);
}

void TorrentService::applyUploadLimit()
{
    m_engine.setTorrentUploadBoostSeeding(m_prefs.torrentUploadBoostSeeding());
    // Kilobytes per second become bytes per second, widened before the multiply; 0 means no cap,
    // which is also sent when the cap is switched off. Example: 512 gives 524288.
    const qint64 limit
        = m_prefs.torrentUploadLimitEnabled() ? qint64(m_prefs.torrentUploadLimitKBps()) * 1024 : 0;
    m_engine.setTorrentUploadLimit(limit);
}

void TorrentService::applySupport()
{
    m_engine.setTorrentSupportEnabled(m_prefs.torrentSupportEnabled());
}

void TorrentService::applySeeding()
{
    // Every completed torrent is paused or resumed at once, following the new value.
    if (m_prefs.disableSeeding())
        m_engine.pauseAllCompletedTorrents();
    else
        m_engine.resumeAllCompletedTorrents();
}

int TorrentService::activeCount() const
{
    int n = 0;
    const QList<qint64> ids = m_engine.liveTaskIds();
    for (qint64 id : ids) {
        const DownloadTask *t = m_engine.task(id);
        if (t && t->isTorrent && isActiveTorrentStatus(t->status))
            ++n;
    }
    return n;
}

int TorrentService::requeuePaused()
{
    int n = 0;
    const QList<qint64> ids = m_engine.liveTaskIds();
    for (qint64 id : ids) {
        DownloadTask *t = m_engine.task(id);
        // Any other status is skipped; an id already in startQueue is inserted again, which the
        // set keeps single, and still counted.
        if (!t || !t->isTorrent || (t->status != DownloadTask::Queued && t->status != DownloadTask::Paused))
            continue;
        t->status = DownloadTask::Queued;
        startQueue.insert(id);
        ++n;
    }
    return n;
}

qint64 TorrentService::start(const QString &link, const QString &folder,
    const QVariantList &selectedFileIndices, bool sequential, bool forceFresh, bool autoStart, bool queueIt)
{
    // Read before the task exists; an empty list leaves every file at the default priority.
    const QList<int> priorities = selectedPriorities(link, selectedFileIndices);
    const int limit = m_prefs.value(Preferences::MaxActiveTorrents).toInt();
    bool startNow = autoStart;
    bool queued = false;
    // queueIt wins over autoStart. With no limit (0 or less) or autoStart off, nothing is counted.
    // Example: limit 3 with 3 active gives startNow false, queued true.
    if (queueIt) {
        startNow = false;
        queued = true;
    } else if (limit > 0 && autoStart) {
        const int active = activeCount();
        startNow = active < limit;
        queued = !startNow;
    }
    bool created = false;
    // created stays false when the engine returns a task it already had; that task's status is
    // then left alone and nothing is saved.
    const qint64 id
        = m_engine.addTorrentTask(link, folder, startNow, priorities, sequential, forceFresh, &created);
    DownloadTask *task = m_engine.task(id);
    // Only a new task gets a status here: a queued one was added without starting and joins
    // startQueue, one not auto-started is marked Paused.
    if (task && created) {
        if (queued) {
            task->status = DownloadTask::Queued;
            startQueue.insert(id);
        } else if (!autoStart) {
            task->status = DownloadTask::Paused;
        }
        m_db.saveTask(task);
        qDebug().noquote() << "[Torrent Log] Torrent Added:" << task->fileName << "(ID:" << id << ")"
                           << (queued ? "[queued]" : "");
    }
    emit tasksChanged();
    return id;
}

void TorrentService::processQueue()
{
    const int limit = m_prefs.value(Preferences::MaxActiveTorrents).toInt();
    // With a limit, only the free slots are filled, lowest id first. Example: limit 4, 1 active,
    // queued ids {9, 3, 7, 5, 12} start 3, 5 and 7; 9 and 12 stay in startQueue.
    if (limit > 0) {
        const int active = activeCount();
        if (active >= limit)
            return;
        QList<qint64> candidates;
        // Ids whose task left the engine or is no longer Queued stay in startQueue but are never
        // candidates.
        for (qint64 id : std::as_const(startQueue)) {
            const DownloadTask *t = m_engine.task(id);
            if (t && t->isTorrent && t->status == DownloadTask::Queued)
                candidates << id;
        }
        std::sort(candidates.begin(), candidates.end());
        const qsizetype n = std::min<qsizetype>(limit - active, candidates.size());
        for (qsizetype i = 0; i < n; ++i) {
            startQueue.remove(candidates.at(i));
            m_engine.startTask(candidates.at(i));
        }
        if (n > 0)
            emit tasksChanged();
        return;
    }
    if (startQueue.isEmpty())
        return;
    // Without a limit the whole set is taken and emptied at once; ids no longer Queued are dropped
    // rather than kept.
    const QSet<qint64> waiting = std::exchange(startQueue, {});
    for (qint64 id : waiting) {
        const DownloadTask *t = m_engine.task(id);
        if (t && t->status == DownloadTask::Queued)
            m_engine.startTask(id);
    }
    emit tasksChanged();
}

void TorrentService::forceRecheck(qint64 id)
{
    DownloadTask *task = m_engine.task(id);
    if (!task || !task->isTorrent)
        return;
    // An id without a handle yields a default handle, which is not valid.
    const lt::torrent_handle handle = m_engine.torrentSession()->torrentHandles.value(id);
    task->status = DownloadTask::Resuming;
    if (handle.is_valid()) {
        m_db.saveTask(task);
        emit tasksChanged();
        // The torrent leaves the session's automatic management before the recheck and resume, so
        // the session does not pause or queue it on its own.
        handle.unset_flags(lt::torrent_flags::auto_managed);
        handle.force_recheck();
        handle.resume();
        return;
    }
    // With no handle nothing can be rechecked now: progress and resume data are cleared and saved,
    // so a later start cannot take up the old state.
    task->downloaded = 0;
    task->resumeData.clear();
    m_db.saveTask(task);
    emit tasksChanged();
}

qint64 TorrentService::totalDownloadSpeed() const
{
    // Summed as double over live torrent tasks only, then truncated to a whole number.
    double sum = 0;
    for (qint64 id : m_engine.liveTaskIds()) {
        if (const DownloadTask *t = m_engine.task(id); t && t->isTorrent)
            sum += t->speed;
    }
    return qint64(sum);
}

qint64 TorrentService::totalUploadSpeed() const
{
    double sum = 0;
    for (qint64 id : m_engine.liveTaskIds()) {
        if (const DownloadTask *t = m_engine.task(id); t && t->isTorrent)
            sum += t->uploadSpeed;
    }
    return qint64(sum);
}
