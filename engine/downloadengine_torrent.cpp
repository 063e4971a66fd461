// The BitTorrent side of the engine: torrent tasks run inside the libtorrent session that
// TorrentSession owns. Here the session's answers become task states and signals: adding and
// re-adding torrents, pause, cancel, release and removal, the alerts and per-task status of the
// progress tick, the upload policy and the blocking save of resume data.

#include "engine/downloadengine.h"

#include "enginehost.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

namespace lt = libtorrent;

namespace {

bool isActiveTorrentStatus(int s)
{
    return s == DownloadTask::Preparing || s == DownloadTask::Downloading || s == DownloadTask::Reconnecting
        || s == DownloadTask::Resuming;
}

// The eight placeholder segments a torrent task shows its progress on; they carry no data.
void addPlaceholderSegments(DownloadTask *task)
{
    // clearSegments runs first so that calling this again on the same task replaces the list
    // instead of adding eight more. The ranges come out as 0–14, 15–29, … 105–119, so each segment
    // is 15 units long; they are only a scale for drawing progress, not byte offsets.
    task->clearSegments();
    for (int i = 0; i < 8; ++i) {
        auto *seg = new DownloadTask::Segment;
        seg->start = 15 * i;
        seg->end = 15 * i + 14;
        task->segments.append(seg);
    }
}

// Fills the segments from left to right from a fraction p in [0, 1]; segment i stands for the
// slice [i/n, (i+1)/n]. Example with n = 8 and p = 0.3: segments 0 and 1 end at 0.25, so they are
// full (15 each). Segment 2 gets (0.3 − 0.25) × 8 × 15 = 6. The rest get 0. With no segments the
// loop does nothing.
void spreadProgress(DownloadTask *task, double p)
{
    const int n = int(task->segments.size());
    for (int i = 0; i < n; ++i) {
        DownloadTask::Segment *seg = task->segments.at(i);
        const qint64 len = seg->end - seg->start + 1;
        if (p >= double(i + 1) / n)
            seg->downloaded = len;
        else if (p <= double(i) / n)
            seg->downloaded = 0;
        else
            seg->downloaded = qint64((p - double(i) / n) * n * double(len));
    }
}

// An invalid handle never matches, so the default handle that torrentHandles.value() returns for
// an unknown id compares false. is_valid is tested first so that info_hashes is only read from a
// live handle.
bool sameHashes(const lt::torrent_handle &h, const lt::info_hash_t &hashes)
{
    return h.is_valid() && h.info_hashes() == hashes;
}

} // namespace

// ---- Support on and off ----

void DownloadEngine::setTorrentSupportEnabled(bool enabled)
{
    // Turning support on only opens the session; this method adds no tasks back into it.
    if (enabled) {
        m_torrent->open();
        return;
    }
    // Turning support off when the session is already closed has nothing left to save or pause.
    if (!m_torrent->isRunning())
        return;
    // Resume data is saved, waiting at most 500 ms, before the session is paused and closed, so
    // progress made so far can be restored on the next open.
    persistAllTorrentResumeData(500);
    m_torrent->session()->pause();
    const QList<qint64> ids = liveTaskIds();
    for (qint64 id : ids) {
        DownloadTask *t = task(id);
        // Only tasks in an active status (Preparing, Downloading, Reconnecting, Resuming) become
        // Paused; Completed, Queued, Failed and other tasks keep the status they had.
        if (!t || !t->isTorrent || !isActiveTorrentStatus(t->status))
            continue;
        t->status = DownloadTask::Paused;
        t->speed = 0;
        t->uploadSpeed = 0;
        storeTask(t);
        announceState(t);
    }
    // The session closes only after every affected task has been stored and announced as Paused.
    m_torrent->close();
}

void DownloadEngine::storeTask(DownloadTask *task)
{
    // Without a database, storing a task does nothing and no error is raised.
    if (Database *db = database())
        db->saveTask(task);
}

void DownloadEngine::persistAllTorrentResumeData(int timeoutMs)
{
    // The callback gets each torrent's task id with its encoded resume data; ids that no longer
    // have a live task are dropped without being stored.
    m_torrent->persistAllResumeData(timeoutMs, [this](qint64 id, const QString &data) {
        if (DownloadTask *t = task(id)) {
            t->resumeData = data;
            storeTask(t);
        }
    });
}

// ---- Upload policy and seeding ----

bool DownloadEngine::anyTorrentDownloading() const
{
    // Only the Downloading status counts here; a torrent in Resuming or Preparing does not, so
    // while such torrents are being checked the upload policy treats the engine as idle.
    for (const auto &[id, r] : m_records) {
        if (r.task && r.task->isTorrent && r.task->status == DownloadTask::Downloading)
            return true;
    }
    return false;
}

void DownloadEngine::setTorrentUploadLimit(qint64 bytesPerSecond)
{
    // Each of these three setters passes the current download activity along, so TorrentSession
    // can pick the rate with knowledge of whether any torrent is downloading.
    m_torrent->setUploadLimit(bytesPerSecond, anyTorrentDownloading());
}

void DownloadEngine::setTorrentUploadBoostSeeding(bool boost)
{
    m_torrent->setBoostSeeding(boost, anyTorrentDownloading());
}

void DownloadEngine::updateTorrentUploadRate()
{
    m_torrent->updateUploadRate(anyTorrentDownloading());
}

bool DownloadEngine::torrentShouldRun(const DownloadTask *task) const
{
    if (!task)
        return false;
    // A Completed torrent runs only to seed, and does so when there is no host or the host allows
    // seeding. Queued, Paused, Failed and Cancelled torrents stay stopped, and every other status
    // runs. A null task never runs.
    switch (task->status) {
    case DownloadTask::Completed:
        return !m_host || m_host->seedingAllowed();
    case DownloadTask::Queued:
    case DownloadTask::Paused:
    case DownloadTask::Failed:
    case DownloadTask::Cancelled:
        return false;
    default:
        return true;
    }
}

void DownloadEngine::pauseAllCompletedTorrents()
{
    runCompletedTorrents(false);
}

void DownloadEngine::resumeAllCompletedTorrents()
{
    runCompletedTorrents(true);
}

// Seeding stops or starts again; the tasks stay Completed.
void DownloadEngine::runCompletedTorrents(bool run)
{
    // Only Completed torrent tasks that still have a handle are touched; the recheck argument is
    // always false, so starting seeding again never triggers a data check.
    for (const auto &[id, r] : m_records) {
        if (r.task && r.task->isTorrent && r.task->status == DownloadTask::Completed
            && m_torrent->torrentHandles.contains(id))
            TorrentSession::applyTorrentState(m_torrent->torrentHandles.value(id), run, false);
    }
}

QVariantList DownloadEngine::getTorrentFiles(qint64 taskId) const
{
    const DownloadTask *t = task(taskId);
    // An unknown id or a non-torrent task gives an empty list instead of reaching the session.
    if (!t || !t->isTorrent)
        return {};
    return m_torrent->files(taskId);
}

void DownloadEngine::setTorrentFilePriority(qint64 taskId, int fileIndex, int priority)
{
    const DownloadTask *t = task(taskId);
    if (!t || !t->isTorrent)
        return;
    m_torrent->setFilePriority(taskId, fileIndex, priority);
}

bool DownloadEngine::verifyTorrentFilesExist(
    const QString &torrentUrl, const QString &savePath, const QString &filename)
{
    // This call passes no priority list, unlike the one in torrentDataPresent, so no file is left
    // out of the check.
    return TorrentSession::verifyTorrentFilesExist(torrentUrl, savePath, filename);
}

// Whether `task`'s data lies on disk, leaving out the files it does not download: those its
// torrent has at priority 0 now, else those it asked for so when it was added in this run.
bool DownloadEngine::torrentDataPresent(const DownloadTask *task) const
{
    // The starting point is the priority list stored when the task was added. Once the handle has
    // metadata (torrent_file is non-null), the live priorities replace that list, each converted
    // through its underlying uint8 value.
    QList<int> priorities = m_torrent->torrentFilePriorities.value(task->id);
    const lt::torrent_handle handle = m_torrent->torrentHandles.value(task->id);
    if (handle.is_valid() && handle.torrent_file()) {
        priorities.clear();
        for (const lt::download_priority_t p : handle.get_file_priorities())
            priorities << int(static_cast<std::uint8_t>(p));
    }
    return TorrentSession::verifyTorrentFilesExist(task->url, task->savePath, task->fileName, priorities);
}

// ---- Start, resume, adoption ----

// Puts `task`'s torrent into the session. The data is checked again when the task had progress
// that no resume data vouches for, or (`recheckWhenResuming`) when the task waits in Resuming
// for exactly that check.
void DownloadEngine::addToTorrentSession(DownloadTask *task, bool recheckWhenResuming, const char *caller)
{
    // The handle goes into torrentHandles right after add_torrent, before renaming and state are
    // applied, so later calls can find it by task id. If creating the parameters or adding the
    // torrent throws, no handle is recorded and the task fails.
    const qint64 id = task->id;
    try {
        bool restored = false;
        lt::add_torrent_params params = m_torrent->createAddTorrentParams(task, restored);
        lt::torrent_handle handle = m_torrent->session()->add_torrent(std::move(params));
        m_torrent->torrentHandles.insert(id, handle);
        TorrentSession::applyTorrentRenaming(task, handle);
        // Example: a task that shows 5 MB downloaded while createAddTorrentParams reports restored
        // == false has nothing that vouches for those 5 MB, so libtorrent checks the pieces again.
        const bool recheck = (recheckWhenResuming && task->status == DownloadTask::Resuming)
            || (task->downloaded > 0 && !restored);
        if (recheck)
            qDebug().noquote()
                << "[TORRENT VERIFY] Recheck Triggered: YES (missing resume data with progress) in" << caller;
        // The caller name picks the run state: only "adoptTask" asks torrentShouldRun, so an
        // adopted Paused or Completed-without-seeding torrent stays stopped. Start and resume
        // callers always run the torrent.
        const bool run = qstrcmp(caller, "adoptTask") == 0 ? torrentShouldRun(task) : true;
        TorrentSession::applyTorrentState(handle, run, recheck);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DownloadEngine] ERROR: Failed to add torrent in %1:")
                                    .arg(QLatin1String(caller))
                             << e.what();
        failTask(task, QStringLiteral("Failed to load torrent: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning().noquote() << "[DownloadEngine] ERROR: Failed to add torrent in" << caller
                             << "(unknown exception)";
        failTask(task, QStringLiteral("Failed to load torrent: Unknown error."));
    }
}

void DownloadEngine::startTorrent(DownloadTask *task, bool resume)
{
    const qint64 id = task->id;
    // Resuming needs a running session and otherwise returns without failing the task, unlike a
    // fresh start below. A Completed task keeps its status, so resuming it only starts seeding
    // again.
    if (resume) {
        if (!m_torrent->isRunning())
            return;
        if (task->status != DownloadTask::Completed)
            task->status = DownloadTask::Downloading;
        announceState(task);
        if (m_torrent->torrentHandles.contains(id)) {
            const lt::torrent_handle handle = m_torrent->torrentHandles.value(id);
            // The handle is captured by value, and the libtorrent calls run on the next event-loop
            // turn, after the state change has been announced.
            QTimer::singleShot(0, this, [handle] {
                // A torrent paused for an error leaves the error behind when it runs again.
                if (handle.is_valid())
                    handle.clear_error();
                TorrentSession::applyTorrentState(handle, true, false);
            });
            return;
        }
        // A resume with no existing handle adds the torrent without the Resuming-driven recheck;
        // only missing resume data with progress can trigger a check here.
        addToTorrentSession(task, false, "resumeTask");
        return;
    }
    if (m_torrent->torrentHandles.contains(id)) {
        const lt::torrent_handle handle = m_torrent->torrentHandles.value(id);
        // A stale, invalid handle makes start do nothing; the task's status is not changed.
        if (!handle.is_valid())
            return;
        // Resuming is kept because the task is waiting for a data check, and Completed is kept so
        // that starting it means seeding.
        if (task->status != DownloadTask::Resuming && task->status != DownloadTask::Completed)
            task->status = DownloadTask::Downloading;
        announceState(task);
        handle.clear_error();
        TorrentSession::applyTorrentState(handle, true, false);
        return;
    }
    if (!m_torrent->isRunning()) {
        // A torrent cannot be added without a session, so the task fails with a message pointing
        // to the setting.
        failTask(task, QStringLiteral("Torrent Support is Disabled. Enable it in Settings."));
        return;
    }
    // A task left in Resuming keeps that status so that addToTorrentSession, called with
    // recheckWhenResuming true, checks its data.
    if (task->status != DownloadTask::Resuming)
        task->status = DownloadTask::Downloading;
    announceState(task);
    addToTorrentSession(task, true, "startTask");
}

void DownloadEngine::adoptTorrent(DownloadTask *task)
{
    // Adoption is skipped while the session is closed or when the task already has a handle, so
    // adopting the same task twice never adds a second torrent.
    if (!m_torrent->isRunning() || m_torrent->torrentHandles.contains(task->id))
        return;
    addToTorrentSession(task, true, "adoptTask");
}

// ---- Pause, cancel, release, removal ----

void DownloadEngine::pauseTorrent(DownloadTask *task)
{
    // The task shows Paused at once, even when it has no handle; the libtorrent work is deferred
    // to the next event-loop turn.
    task->status = DownloadTask::Paused;
    task->speed = 0;
    task->uploadSpeed = 0;
    announceState(task);
    const lt::torrent_handle handle = m_torrent->torrentHandles.value(task->id);
    if (!handle.is_valid())
        return;
    QTimer::singleShot(0, this, [handle] {
        if (!handle.is_valid())
            return;
        // auto_managed is cleared before the pause, so libtorrent's own queueing does not start
        // the torrent again. The resume data requested afterwards is stored when its
        // save_resume_data_alert reaches tickTorrentAlerts.
        handle.unset_flags(lt::torrent_flags::auto_managed);
        handle.pause();
        handle.save_resume_data(lt::torrent_handle::save_info_dict);
    });
}

void DownloadEngine::cancelTorrent(DownloadTask *task)
{
    task->status = DownloadTask::Cancelled;
    task->speed = 0;
    task->uploadSpeed = 0;
    announceState(task);
    if (m_torrent->isRunning() && m_torrent->torrentHandles.contains(task->id)) {
        // take() drops the handle from the map. remove_torrent is called without delete flags, so
        // downloaded files stay on disk. With the session closed, the map entry is left in place.
        const lt::torrent_handle handle = m_torrent->torrentHandles.take(task->id);
        if (handle.is_valid())
            m_torrent->session()->remove_torrent(handle);
    }
}

// A torrent task leaves the engine (a seeding one only when seeding is off: then `pause`).
void DownloadEngine::releaseTorrent(qint64 id, bool pause)
{
    // With pause set, a handle that exists is only stopped and stays in both maps. In every other
    // case, only the engine's own maps forget the id, and this method does not remove the torrent
    // from the session.
    if (pause && m_torrent->torrentHandles.contains(id)) {
        TorrentSession::applyTorrentState(m_torrent->torrentHandles.value(id), false, false);
        return;
    }
    m_torrent->torrentHandles.remove(id);
    m_torrent->torrentFilePriorities.remove(id);
}

void DownloadEngine::removeTorrent(DownloadTask *task, bool deleteFiles)
{
    const qint64 id = task->id;
    lt::session *session = m_torrent->session();
    if (session)
        qWarning() << "[TORRENT SESSION] Current torrent count (before deletion):"
                   << session->get_torrents().size();
    // The log shows the v1 info-hash as hex, or "unknown" when there is no valid handle.
    QString info = QStringLiteral("unknown");
    const lt::torrent_handle handle = m_torrent->torrentHandles.value(id);
    if (handle.is_valid()) {
        const lt::sha1_hash v1 = handle.info_hashes().v1;
        info = QString::fromLatin1(QByteArray(v1.data(), int(v1.size())).toHex());
    }
    qWarning().noquote() << "[TORRENT REMOVE] InfoHash:" << info;
    qWarning().noquote() << "[TORRENT REMOVE] remove_torrent called (deleteFiles ="
                         << (deleteFiles ? "true" : "false") << ")";
    qWarning().noquote() << "[TORRENT REMOVE] waiting for torrent_removed_alert";
    // The id, and the hashes when the handle is valid, are recorded so that addTorrentTask refuses
    // this torrent until tickTorrentAlerts receives torrent_removed_alert and clears both.
    m_torrent->torrentsPendingRemoval.insert(id);
    if (handle.is_valid())
        m_torrent->removingHashes.insert(id, handle.info_hashes());
    task->status = DownloadTask::Cancelled;
    task->speed = 0;
    task->uploadSpeed = 0;
    if (session && m_torrent->torrentHandles.contains(id)) {
        // An invalid handle will never produce a removal alert, so its entries are dropped here at
        // once.
        if (!handle.is_valid()) {
            m_torrent->torrentHandles.remove(id);
            m_torrent->torrentsPendingRemoval.remove(id);
        } else {
            // The handle stays in torrentHandles after remove_torrent, so tickTorrentAlerts can
            // still map the removal alert back to this task id.
            session->remove_torrent(handle, deleteFiles ? lt::session::delete_files : lt::remove_flags_t {});
            if (deleteFiles && !TorrentSession::isMagnet(task->url)) {
                const QString path = task->url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)
                    ? QUrl(task->url).toLocalFile()
                    : task->url;
                QFile::remove(path);
            }
        }
    } else {
        // With no session or no handle, no removal alert will come, so the pending mark is dropped
        // at once.
        m_torrent->torrentsPendingRemoval.remove(id);
    }
    m_torrent->torrentFilePriorities.remove(id);
}

// ---- Adding a torrent task ----

// A task of the same torrent was found whose data is not on disk: it starts over from a check.
void DownloadEngine::repairTorrentTask(DownloadTask *task, bool adopt)
{
    // Progress and the completion time are reset, and the status becomes Resuming, so the next
    // addToTorrentSession call with recheckWhenResuming rechecks the data from scratch.
    task->status = DownloadTask::Resuming;
    task->downloaded = 0;
    task->uploadedBytes = 0;
    task->completedAt = QDateTime();
    storeTask(task);
    if (m_torrent->torrentHandles.contains(task->id)) {
        // The old handle is removed from the session without deleting files, which lets
        // adoptTorrent, skipped whenever a handle exists, add the torrent again.
        const lt::torrent_handle handle = m_torrent->torrentHandles.take(task->id);
        if (handle.is_valid() && m_torrent->session())
            m_torrent->session()->remove_torrent(handle);
    }
    if (adopt) {
        // A task the engine already holds is only re-added to the session; any other task goes
        // through adoptTask.
        if (this->task(task->id))
            adoptTorrent(task);
        else
            adoptTask(task);
    }
}

// Returns the id of a new or existing task, or −1 while the same torrent is being removed.
// *created becomes true only when a new task is made.
qint64 DownloadEngine::addTorrentTask(const QString &url, const QString &savePath, bool startNow,
    const QList<int> &priorities, bool sequential, bool forceFresh, bool *created)
{
    if (created)
        *created = false;
    const QString link = TorrentSession::normalizedLink(url);
    const bool magnet = TorrentSession::isMagnet(link);

    lt::info_hash_t hashes;
    bool parsed = false;
    // Any exception while reading the magnet or the torrent file leaves parsed false. The
    // hash-based duplicate checks below are then skipped, and only the URL checks apply.
    try {
        if (magnet) {
            hashes = lt::parse_magnet_uri(link.toStdString()).info_hashes;
            parsed = true;
        } else if (auto info = TorrentSession::readTorrentFile(link, nullptr)) {
            hashes = info->info_hashes();
            parsed = true;
        }
    } catch (...) {
        parsed = false;
    }

    lt::session *session = m_torrent->session();
    bool fresh = forceFresh;
    // A forced fresh download first removes every session torrent with the same hashes, keeping
    // its files. The task that owned each one is detached rather than deleted.
    if (forceFresh && session && parsed) {
        for (const lt::torrent_handle &h : session->get_torrents()) {
            if (!sameHashes(h, hashes))
                continue;
            qWarning()
                << "[TORRENT SESSION] Removing existing active handle before fresh download of duplicate.";
            const qint64 old = m_torrent->taskIdForHandle(h);
            session->remove_torrent(h);
            // A matching handle that no task owns is removed with nothing else to update.
            if (old == -1)
                continue;
            m_torrent->torrentHandles.remove(old);
            // The old task keeps its record but has no torrent any more: it must neither count
            // as active nor stay frozen in a running state.
            if (DownloadTask *detached = task(old)) {
                // Completed and Failed tasks keep their status; any other status becomes Paused,
                // because the task no longer has a torrent that could move it forward.
                if (detached->status != DownloadTask::Completed && detached->status != DownloadTask::Failed)
                    detached->status = DownloadTask::Paused;
                detached->speed = 0;
                detached->uploadSpeed = 0;
                detached->etaSeconds = -1;
                storeTask(detached);
                announceState(detached);
            }
        }
    }
    if (!fresh && session) {
        const std::vector<lt::torrent_handle> all = session->get_torrents();
        qWarning() << "[TORRENT SESSION] Current torrent count (before adding):" << all.size();
        // A torrent still waiting for its removal alert is refused, whether isBeingRemoved matches
        // its hashes or a session handle with the same hashes belongs to a task marked pending.
        if (parsed && m_torrent->isBeingRemoved(hashes)) {
            qWarning() << "[TORRENT SESSION] Torrent is pending removal! Blocking reuse of stale handle.";
            return -1;
        }
        if (parsed) {
            for (const lt::torrent_handle &h : all) {
                if (!sameHashes(h, hashes))
                    continue;
                qWarning() << "[TORRENT SESSION] Existing handle found";
                const qint64 old = m_torrent->taskIdForHandle(h);
                if (old != -1 && m_torrent->torrentsPendingRemoval.contains(old)) {
                    qWarning()
                        << "[TORRENT SESSION] Torrent is pending removal! Blocking reuse of stale handle.";
                    return -1;
                }
            }
        }
    }
    if (!fresh) {
        // Returns the id of the existing task; when its data is missing, the task is first reset
        // and put back into the session.
        const auto repairLive = [this](DownloadTask *t, const char *label) {
            const bool ok = torrentDataPresent(t);
            qDebug().noquote() << label << (ok ? "YES" : "NO");
            if (!ok) {
                qDebug()
                    << "[TORRENT VERIFY] Duplicate task in memory has missing files! Resetting and starting "
                       "fresh.";
                repairTorrentTask(t, true);
            }
            return t->id;
        };
        const QList<qint64> ids = liveTaskIds();
        // Duplicates are searched in a fixed order: first a live task whose handle has the same
        // hashes, then a live task with exactly the same link, then a stored task found by URL in
        // the database.
        if (parsed) {
            for (qint64 id : ids) {
                DownloadTask *t = task(id);
                if (t && t->isTorrent && sameHashes(m_torrent->torrentHandles.value(id), hashes))
                    return repairLive(
                        t, "[TORRENT VERIFY] Duplicate info_hash match in memory! Files Exist:");
            }
        }
        for (qint64 id : ids) {
            DownloadTask *t = task(id);
            if (t && t->isTorrent && t->url == link)
                return repairLive(t, "[TORRENT VERIFY] Duplicate URL match in memory! Files Exist:");
        }
        if (Database *db = database()) {
            const qint64 storedId = db->findTaskIdByUrl(link);
            // Only a positive stored id is looked up. The live task object is preferred; otherwise
            // the task is loaded from the database and adopted below.
            DownloadTask *t = storedId > 0 ? task(storedId) : nullptr;
            const bool live = t != nullptr;
            if (!t && storedId > 0)
                t = db->loadTask(storedId);
            if (t) {
                const bool ok = torrentDataPresent(t);
                // The status text is read before repairTorrentTask sets Resuming, so the log shows
                // the status the task had in the database.
                const QString statusText = t->statusString();
                if (!ok)
                    repairTorrentTask(t, false);
                qDebug().noquote() << "[TORRENT VERIFY] Files Exist:" << (ok ? "YES" : "NO");
                qDebug().noquote() << "[TORRENT VERIFY] Recheck Triggered:" << (ok ? "NO" : "YES");
                qDebug().noquote() << "[TORRENT VERIFY] Database Status:" << statusText;
                qDebug().noquote() << "[TORRENT VERIFY] Actual Disk Status:"
                                   << (ok ? "Complete/Valid" : "Missing/Invalid");
                qDebug().noquote() << "[TORRENT VERIFY] Restored From Database: YES";
                qDebug().noquote() << "[TORRENT VERIFY] Fresh Download Created: NO";
                if (!live)
                    adoptTask(t);
                return t->id;
            }
        }
    }

    // Reached with forceFresh, or when none of the searches found the torrent.
    qDebug() << "[TORRENT VERIFY] Files Exist: NO";
    qDebug() << "[TORRENT VERIFY] Recheck Triggered: NO";
    qDebug() << "[TORRENT VERIFY] Database Status: None";
    qDebug() << "[TORRENT VERIFY] Actual Disk Status: Missing/Invalid";
    qDebug() << "[TORRENT VERIFY] Restored From Database: NO";
    qDebug() << "[TORRENT VERIFY] Fresh Download Created: YES";

    auto *t = new DownloadTask(this);
    t->id = allocateTaskId();
    t->url = link;
    t->originalUrl = link;
    t->isTorrent = true;
    t->savePath = savePath;
    QString name;
    if (magnet) {
        // For a magnet link the name comes from its dn parameter, and "Magnet Torrent" is used
        // when that is missing; tickTorrent later replaces that name with the metadata name.
        const QUrlQuery query(QUrl(link).query());
        name = query.queryItemValue(QStringLiteral("dn"), QUrl::FullyDecoded);
        if (name.isEmpty())
            name = QStringLiteral("Magnet Torrent");
    } else {
        if (auto info = TorrentSession::readTorrentFile(link, nullptr))
            name = QString::fromStdString(info->name());
        // For a file, the torrent's own name comes first, then the file's complete base name; for
        // example "show.part1.torrent" gives "show.part1".
        if (name.isEmpty())
            name = QFileInfo(link).completeBaseName();
        if (name.isEmpty())
            name = QStringLiteral("Local Torrent");
    }
    name = DownloadTask::sanitizeFilename(name);
    // Only a forced fresh copy passes its name through freeName, since the task it duplicates may
    // still exist.
    if (forceFresh)
        name = freeName(t, name);
    t->fileName = name;
    t->status = DownloadTask::Queued;
    t->sequentialDownload = sequential;
    // The requested priorities are kept by task id; torrentDataPresent falls back to them while
    // the handle has no metadata.
    m_torrent->torrentFilePriorities.insert(t->id, priorities);
    QDir().mkpath(savePath);
    addPlaceholderSegments(t);
    // The record is registered before taskAdded is emitted, and startTask runs last, so listeners
    // and the start path both find a complete task.
    record(t->id).task = t;
    emit taskAdded(t->id);
    if (created)
        *created = true;
    if (startNow)
        startTask(t->id);
    return t->id;
}

// ---- The progress tick ----

void DownloadEngine::tickTorrentAlerts()
{
    lt::session *session = m_torrent->session();
    if (!session)
        return;
    // post_torrent_updates asks the session for a state_update_alert, which carries only the
    // statuses that changed; that alert may arrive in this pop or a later one.
    session->post_torrent_updates();
    std::vector<lt::alert *> alerts;
    session->pop_alerts(&alerts);
    // The statuses stay between ticks: the session reports only torrents whose status changed, and
    // asking each unchanged one again would be a blocking call into the session per torrent.
    Database *db = database();
    bool inTransaction = false;
    // A batch transaction is opened only when there are alerts and a database, so every storeTask
    // call in this loop lands in one commit. If it cannot begin, each write happens on its own.
    if (db && !alerts.empty()) {
        inTransaction = db->beginTransaction();
        if (!inTransaction)
            qWarning() << "[Progress] Could not begin batch transaction — writes may be slower";
    }
    for (lt::alert *a : alerts) {
        if (!a)
            continue;
        if (auto *updates = lt::alert_cast<lt::state_update_alert>(a)) {
            for (const lt::torrent_status &st : updates->status) {
                // Statuses are cached by task id, and tickTorrent reads them in place of a
                // blocking status() call.
                const qint64 id = m_torrent->taskIdForHandle(st.handle);
                if (id != -1)
                    m_torrent->statusUpdates.insert(id, st);
            }
        } else if (auto *removed = lt::alert_cast<lt::torrent_removed_alert>(a)) {
            // The task id is looked up before the handle is removed from torrentHandles, because
            // the lookup needs that entry. Clearing the three removal entries lifts the block that
            // addTorrentTask applies to this torrent.
            const qint64 id = m_torrent->taskIdForHandle(removed->handle);
            if (id == -1)
                continue;
            qWarning() << "[TORRENT REMOVE] torrent_removed_alert received for task" << id;
            m_torrent->torrentHandles.remove(id);
            m_torrent->torrentsPendingRemoval.remove(id);
            m_torrent->removingHashes.remove(id);
            qWarning() << "[TORRENT SESSION] Current torrent count (after deletion alert):"
                       << session->get_torrents().size();
        } else if (auto *finished = lt::alert_cast<lt::torrent_finished_alert>(a)) {
            qWarning() << "[Torrent Alert] torrent_finished_alert received";
            // Only the handle is paused here, and the task's status is left alone; tickTorrent
            // marks the task Completed when it sees is_finished.
            if (finished->handle.is_valid() && m_host && !m_host->seedingAllowed()) {
                TorrentSession::applyTorrentState(finished->handle, false, false);
                qWarning() << "[Torrent Alert] Seeding disabled, pausing finished torrent handle.";
            }
        } else if (lt::alert_cast<lt::metadata_received_alert>(a)) {
            qWarning() << "[Torrent Alert] metadata_received_alert received";
        } else if (lt::alert_cast<lt::state_changed_alert>(a)) {
            qWarning() << "[Torrent Alert] state_changed_alert received";
        } else if (auto *error = lt::alert_cast<lt::torrent_error_alert>(a)) {
            qWarning().noquote() << "[Torrent Alert] torrent_error_alert received:"
                                 << QString::fromStdString(error->message());
            const qint64 id = m_torrent->taskIdForHandle(error->handle);
            DownloadTask *t = id != -1 ? task(id) : nullptr;
            // Errors for unknown handles, or for tasks that are already Completed or Failed, are
            // ignored so that a final state is not overwritten.
            if (!t || t->status == DownloadTask::Completed || t->status == DownloadTask::Failed)
                continue;
            // The torrent stops where it failed: libtorrent would otherwise keep retrying behind a
            // task that shows Failed.
            TorrentSession::applyTorrentState(error->handle, false, false);
            t->status = DownloadTask::Failed;
            t->errorText
                = QStringLiteral("Torrent error: %1").arg(QString::fromStdString(error->error.message()));
            t->speed = 0;
            t->uploadSpeed = 0;
            announceState(t);
            storeTask(t);
            emit taskFinished(id, false);
        } else if (auto *saved = lt::alert_cast<lt::save_resume_data_alert>(a)) {
            const qint64 id = m_torrent->taskIdForHandle(saved->handle);
            if (DownloadTask *t = id != -1 ? task(id) : nullptr) {
                // Every save_resume_data request made in pauseTorrent and tickTorrent ends up
                // here, where the data is encoded into the task and stored.
                t->resumeData = TorrentSession::encodeResumeData(saved->params);
                storeTask(t);
            }
        } else if (auto *failed = lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
            qWarning().noquote() << "[Torrent Alert] save_resume_data_failed_alert received:"
                                 << QString::fromStdString(failed->message());
        }
    }
    // Only a transaction that was actually begun is committed.
    if (inTransaction && !db->commitTransaction())
        qWarning() << "[Progress] Batch transaction commit failed — some task states may not be persisted";
}

void DownloadEngine::tickTorrent(DownloadTask *task, QList<qint64> *completed)
{
    const qint64 id = task->id;
    if (!m_torrent->isRunning() || !m_torrent->torrentHandles.contains(id))
        return;
    const lt::torrent_handle handle = m_torrent->torrentHandles.value(id);
    if (!handle.is_valid())
        return;
    const auto known = m_torrent->statusUpdates.constFind(id);
    lt::torrent_status st;
    // The cached status is used only if it belongs to the same handle, because a re-added torrent
    // gets a new handle. Otherwise status() is called once and its result is cached.
    if (known != m_torrent->statusUpdates.cend() && known->handle == handle) {
        st = *known;
    } else {
        st = handle.status();
        m_torrent->statusUpdates.insert(id, st);
    }

    const qint64 limit = task->speedLimitBps.load();
    // A limit of 0 or less becomes −1, which is what this code passes for no limit; larger limits
    // are clamped to int's maximum. The limit is set only when it differs, so unchanged ticks make
    // no call.
    const int want = limit > 0 ? int(qMin<qint64>(limit, std::numeric_limits<int>::max())) : -1;
    if (handle.download_limit() != want)
        handle.set_download_limit(want);

    // While the torrent is checking or downloading, resume data is saved on every 8th counter
    // value; while seeding, on every 120th. Example: at counter 16 only the first applies, and at
    // counter 0 both apply.
    const bool every8 = m_saveCounter % 8 == 0;
    const bool every120 = m_saveCounter % 120 == 0;
    const bool checkingOrDownloading
        = st.state == lt::torrent_status::checking_files || st.state == lt::torrent_status::downloading;
    if ((checkingOrDownloading && every8) || (st.state == lt::torrent_status::seeding && every120))
        handle.save_resume_data(lt::torrent_handle::save_info_dict);

    RunningTask &r = record(id);
    // Dead-magnet watchdog: the first active tick without metadata records the time, and a stored
    // 0 counts as unset. Example: with a timeout of 120000 ms, the tick 120 s after that time
    // stops the torrent and fails the task. Any tick with metadata, or with an inactive status,
    // clears the timer.
    if (isActiveTorrentStatus(task->status) && !st.has_metadata) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!r.magnetWaitStart || *r.magnetWaitStart == 0) {
            r.magnetWaitStart = now;
        } else if (now - *r.magnetWaitStart >= m_magnetTimeoutMs) {
            qWarning().noquote() << "[DownloadEngine] Dead-magnet watchdog: task" << id
                                 << "received no metadata in" << m_magnetTimeoutMs / 1000
                                 << "s — failing it.";
            r.magnetWaitStart.reset();
            TorrentSession::applyTorrentState(handle, false, false);
            task->speed = 0;
            task->uploadSpeed = 0;
            failTask(task,
                QCoreApplication::translate("DownloadEngine",
                    "Could not fetch torrent metadata — the magnet may be dead or have no seeders. Resume to "
                    "retry."));
            return;
        }
    } else {
        r.magnetWaitStart.reset();
    }

    const QString magnetPlaceholder = QStringLiteral("Magnet Torrent");
    const QString fetchingPlaceholder = QStringLiteral("Retrieving metadata...");
    // Metadata fills in a missing size or a placeholder name. The name itself changes only when it
    // is empty or a placeholder, so any other name the task already has is kept.
    if (st.has_metadata
        && (task->totalBytes <= 0 || task->fileName == magnetPlaceholder
            || task->fileName == fetchingPlaceholder)) {
        if (const std::shared_ptr<const lt::torrent_info> info = handle.torrent_file()) {
            const QString name = DownloadTask::sanitizeFilename(QString::fromStdString(info->name()));
            if (task->fileName.isEmpty() || task->fileName == magnetPlaceholder
                || task->fileName == fetchingPlaceholder)
                task->fileName = name;
            TorrentSession::applyTorrentRenaming(task, handle);
            task->totalBytes = st.total_wanted;
            qDebug().noquote() << "[Torrent Log] Metadata Loaded:" << task->fileName << "(ID:" << id << ")";
            announceState(task);
            storeTask(task);
        }
    }

    // While libtorrent checks files or resume data, the task shows Resuming with zero speeds and
    // an unknown ETA, and the progress segments are not updated.
    if (st.state == lt::torrent_status::checking_files
        || st.state == lt::torrent_status::checking_resume_data) {
        if (task->status != DownloadTask::Resuming) {
            task->status = DownloadTask::Resuming;
            emit taskStateChanged(id);
        }
        if (st.total_wanted > 0)
            task->totalBytes = st.total_wanted;
        task->speed = 0;
        task->uploadSpeed = 0;
        task->etaSeconds = -1;
        emit taskUpdated(id);
        return;
    }
    // Once checking ends, Resuming becomes Downloading; a task that has already finished then
    // becomes Completed through the is_finished step below.
    if (task->status == DownloadTask::Resuming) {
        task->status = DownloadTask::Downloading;
        emit taskStateChanged(id);
    }
    // For any status other than Downloading or Completed, only the sizes are refreshed, and only
    // when metadata exists; speeds are shown as zero.
    if (task->status != DownloadTask::Downloading && task->status != DownloadTask::Completed) {
        task->speed = 0;
        task->uploadSpeed = 0;
        task->etaSeconds = -1;
        if (st.has_metadata) {
            task->totalBytes = st.total_wanted;
            task->downloaded = st.total_done;
        }
        emit taskUpdated(id);
        return;
    }
    task->totalBytes = st.total_wanted;
    task->downloaded = st.total_done;
    task->speed = st.download_rate;
    task->uploadSpeed = st.upload_rate;
    task->uploadedBytes = st.total_payload_upload;
    task->seeders = st.num_seeds;
    task->leechers = st.num_peers;
    // The seeding setting is enforced on every tick, so a change made in the host takes effect on
    // Completed torrents without any other call.
    if (task->status == DownloadTask::Completed && m_host) {
        const bool paused = bool(st.flags & lt::torrent_flags::paused);
        if (!m_host->seedingAllowed() && !paused)
            handle.pause();
        else if (m_host->seedingAllowed() && paused)
            handle.resume();
    }
    spreadProgress(task, double(st.progress));
    // Example: 100 MB total, 40 MB done at 2 MB/s gives 30 s. The ETA is −1 once the download is
    // done or while the speed is 0.
    task->etaSeconds = (task->totalBytes > task->downloaded && task->speed > 0)
        ? qint64(double(task->totalBytes - task->downloaded) / task->speed)
        : -1;
    // Completion happens only once, on the first finished status. The id goes into completed for
    // the caller, and the torrent is paused when seeding is not allowed.
    if (st.is_finished && task->status != DownloadTask::Completed) {
        task->status = DownloadTask::Completed;
        task->completedAt = QDateTime::currentDateTime();
        emit taskStateChanged(id);
        completed->append(id);
        if (m_host && !m_host->seedingAllowed()) {
            TorrentSession::applyTorrentState(handle, false, false);
            qWarning() << "[Torrent Tick] Seeding disabled, pausing finished torrent.";
        }
    }
    emit taskUpdated(id);
}
