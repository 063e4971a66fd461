// From the start of an HTTP task to its planned segments: resume or probe, name the file,
// decide whether partial data can be kept, preallocate and split into ranges. Also the two
// entry points that get a task going, and the adoption of stored tasks.

#include "downloadengine.h"

#include "probelink.h"

#include "platform/storage.h"

#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>
#include <QUrl>

#include <utility>

namespace {

// Takes an HTTP task from a start request to its running segments. startTask and resumeTask adopt
// the task if needed and wait for a previous run to drain. beginDownload then either resumes kept
// segments whose data files exist, or starts a probe thread; onProbeResult turns the result into a
// file name and a resume, or a fresh start with a disk-space check, preallocated files and a
// segment plan for launchSegments. Video-site tasks go to the resolver first. A probe that finds a
// web page or a changed source pauses the task and asks for a URL refresh, and new names are kept
// clear of files and tasks that already use them.
bool isWeakName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String("download.bin") || !name.contains(QLatin1Char('.'));
}

} // namespace

// Splits a stream of size bytes into contiguous inclusive ranges: 16 parts above 104857600 bytes,
// 8 from 10485761, otherwise 4, never more than size / 2. Example: 1003 bytes give four parts of
// 250, the last taking the rest as [750, 1002]; 5 bytes give [0, 1] and [2, 4].
QList<DownloadTask::Segment *> DownloadEngine::planSegments(qint64 size, bool ranges, bool isAudio)
{
    QList<DownloadTask::Segment *> plan;
    const int wanted = size > 104857600 ? 16 : size >= 10485761 ? 8 : 4;
    // Every part holds at least two bytes: a part of one byte at the start would end at 0, which
    // reads as an open-ended range. Smaller streams get fewer parts.
    const int parts = int(qMin<qint64>(wanted, qMax<qint64>(size, 0) / 2));
    if (ranges && parts > 1) {
        const qint64 len = size / parts;
        for (int i = 0; i < parts; ++i) {
            auto *seg = new DownloadTask::Segment;
            seg->start = i * len;
            seg->end = i == parts - 1 ? size - 1 : seg->start + len - 1;
            seg->isAudio = isAudio;
            plan.append(seg);
        }
        return plan;
    }
    // Without ranges, or with a single part, one segment covers the whole stream. An unknown or
    // zero size gives end 0, which is read elsewhere as open-ended.
    auto *seg = new DownloadTask::Segment;
    seg->start = 0;
    seg->end = size > 0 ? size - 1 : 0;
    seg->isAudio = isAudio;
    plan.append(seg);
    return plan;
}

// Creates or empties the file at path and extends it to size bytes, leaving it empty for a size of
// 0 or less. Returns false when the file cannot be opened or resized.
bool DownloadEngine::preallocateFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // A truncated file resized upwards is sparse on the usual Linux file systems: nothing is
    // written until the workers fill their ranges.
    if (size > 0 && !file.resize(size)) {
        file.close();
        return false;
    }
    file.close();
    return true;
}

void DownloadEngine::beginDownload(DownloadTask *task)
{
    const qint64 id = task->id;
    // While a probe runs, the request is only remembered; onProbeResult carries it out when the
    // result arrives.
    if (peek(id).probeThread) {
        record(id).rebeginAfterStop = true;
        return;
    }
    if (task->isVideoDownload && task->audioUrl.isEmpty()) {
        qWarning().noquote() << "[DownloadEngine] Blocked beginDownload for task" << id
                             << "due to missing audio URL.";
        failTask(task, QStringLiteral("Task metadata is corrupted: missing audio URL."));
        return;
    }
    const QString part = task->fullPath() + QStringLiteral(".part");
    // A transient task gets one default segment, no ranges and no known size, and skips the probe.
    if (task->transient) {
        task->status = DownloadTask::Downloading;
        announceState(task);
        task->clearSegments();
        auto *seg = new DownloadTask::Segment;
        task->segments.append(seg);
        task->supportsRanges = false;
        task->totalBytes = -1;
        task->downloaded = 0;
        saveSessionMeta(task);
        launchSegments(task);
        return;
    }
    // A final file that already has the recorded size, with no .part beside it, is marked complete
    // without any transfer.
    if (!task->isVideoDownload && !task->isTorrent && task->totalBytes > 0 && !QFile::exists(part)) {
        const QFileInfo final(task->fullPath());
        if (final.exists() && final.size() == task->totalBytes) {
            qInfo().noquote() << "[DownloadEngine] PL-A: task" << id << "already complete on disk (size"
                              << final.size() << "); adopting without re-download.";
            task->clearSegments();
            task->status = DownloadTask::Completed;
            task->downloaded = task->totalBytes;
            if (!task->completedAt.isValid())
                task->completedAt = QDateTime::currentDateTime();
            removeSideFile(task->fullPath());
            announceState(task);
            emit taskFinished(id, true);
            return;
        }
    }

    // Segments come from the side file only when none are in memory.
    if (task->segments.isEmpty())
        loadSessionMeta(task);
    if (!task->segments.isEmpty() && task->supportsRanges) {
        const bool exists = task->isVideoDownload ? QFile::exists(task->tempVideoPath)
                && (task->audioUrl.isEmpty() || QFile::exists(task->tempAudioPath))
                                                  : QFile::exists(part);
        // A re-probe request keeps segments whose files exist, so onProbeResult can still resume
        // them; in either case the probe runs.
        if (task->property(qv::taskflag::kReprobeOnResume).toBool()) {
            task->setProperty(qv::taskflag::kReprobeOnResume, QVariant());
            if (!exists)
                task->clearSegments();
        } else if (exists) {
            task->status = DownloadTask::Resuming;
            announceState(task);
            if (task->downloaded > 0)
                task->setProperty(qv::taskflag::kResumingPartial, true);
            launchSegments(task);
            return;
        } else {
            task->clearSegments();
        }
    }
    startProbe(task);
}

// Probes the main URL on a separate thread, and the audio URL on another thread in parallel when
// there is one. Both results are then posted to onProbeResult through the probe link.
void DownloadEngine::startProbe(DownloadTask *task)
{
    const qint64 id = task->id;
    task->status = DownloadTask::Preparing;
    announceState(task);

    // Everything the thread needs is copied out first, so the thread never touches the task. The
    // shared pointer keeps the link alive for the thread, and the engine pointer held in it is
    // checked before delivery.
    const std::shared_ptr<ProbeLink> link = m_probeLink;
    const QString url = task->url;
    const QString audioUrl = task->audioUrl;
    const QString cookies = task->cookies;
    const QString headers = task->headersJson;
    const QString origin = forwardingOriginUrl(task);
    const int connectMs = m_probeConnectTimeoutMs;
    const int totalMs = m_probeTimeoutMs;
    QThread *thread
        = QThread::create([link, id, url, audioUrl, cookies, headers, origin, connectMs, totalMs] {
              Probe main;
              Probe audio;
              QThread *audioThread = nullptr;
              if (!audioUrl.isEmpty()) {
                  audioThread = QThread::create(
                      [&audio, &link, audioUrl, cookies, headers, origin, connectMs, totalMs] {
                          audio = runProbe(
                              audioUrl, cookies, headers, origin, &link->shuttingDown, connectMs, totalMs);
                      });
                  audioThread->start();
              }
              main = runProbe(url, cookies, headers, origin, &link->shuttingDown, connectMs, totalMs);
              // The main probe waits for the audio one, so both results are posted together.
              if (audioThread) {
                  audioThread->wait();
                  delete audioThread;
              }
              link->post([link, id, main, audio] {
                  if (DownloadEngine *engine = link->engine)
                      engine->onProbeResult(id, main, audio);
              });
          });
    // Recorded so beginDownload defers while the probe runs; the thread deletes itself once
    // finished.
    record(id).probeThread = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

// Acts on a probe's result, unless the task has gone, been cancelled, or been paused without a new
// begin request.
void DownloadEngine::onProbeResult(qint64 id, const Probe &main, const Probe &audio)
{
    if (RunningTask *r = findRecord(id))
        r->probeThread = nullptr;
    DownloadTask *task = peek(id).task;
    if (!task) {
        // The task left while its probe ran: the probe was the last of it.
        dropRecordIfUnused(id);
        return;
    }
    // A task paused during the probe starts again only if a begin was requested meanwhile.
    if (task->status == DownloadTask::Paused) {
        if (std::exchange(record(id).rebeginAfterStop, false))
            beginDownload(task);
        return;
    }
    if (task->status == DownloadTask::Cancelled)
        return;
    record(id).rebeginAfterStop = false;

    // A URL that can never be fetched fails the task now, with the cause, and touches no file.
    QString unreachable = main.failure;
    if (unreachable.isEmpty() && !task->audioUrl.isEmpty())
        unreachable = audio.failure;
    if (!unreachable.isEmpty()) {
        qWarning().noquote() << "[DownloadEngine] task" << id << "cannot be downloaded:" << unreachable;
        failTask(task, unreachable);
        return;
    }

    const QString previousValidator = task->httpValidator;
    if (!main.finalUrl.isEmpty() && main.finalUrl != task->url) {
        // The given URL is kept with the task before the final one replaces it: its origin alone
        // receives the forwarded cookie and headers, in this run and after a restart.
        if (task->originalUrl.isEmpty())
            task->originalUrl = task->url;
        task->url = main.finalUrl;
    }
    if (!task->audioUrl.isEmpty() && !audio.finalUrl.isEmpty())
        task->audioUrl = audio.finalUrl;
    // The main stream's validator wins; the audio one is used only when the main one has none.
    task->httpValidator = main.validator.isEmpty() ? audio.validator : main.validator;
    const qint64 size = main.size;
    bool ranges = main.acceptRanges;
    const qint64 audioSize = audio.size;
    bool audioRanges = audio.acceptRanges;
    // The forced no-ranges flag is one-shot. Clearing ranges here also rules out the resume below,
    // and the flag skips the refresh request.
    const bool forcedNoRanges = task->property(qv::taskflag::kForceNoRanges).toBool();
    if (forcedNoRanges) {
        task->setProperty(qv::taskflag::kForceNoRanges, QVariant());
        ranges = false;
        audioRanges = false;
    }
    const bool withAudio = !task->audioUrl.isEmpty();
    // Example: 2000 video bytes with 1000 audio bytes give 3000; an unknown size counts as 0.
    const qint64 total = qMax<qint64>(size, 0) + ((withAudio && audioSize > 0) ? audioSize : 0);

    if (!task->isVideoDownload) {
        if (!applyPageGuard(task, main))
            return;
        chooseFileName(task, main);
        // Only a task with no progress and no plan is moved to a free name; an existing partial
        // keeps its own.
        if (task->downloaded == 0 && task->segments.isEmpty())
            avoidNameCollision(task);
    }

    const qint64 expected = (withAudio && audioSize > 0) ? qMax<qint64>(size, 0) + audioSize : size;
    const bool sizeUnknown = size < 1 && !(withAudio && audioSize > 0);
    // Partial data is only kept when the server still names the same version of the file.
    const bool sameVersion = previousValidator.isEmpty() || task->httpValidator.isEmpty()
        || previousValidator == task->httpValidator;
    // Kept segments resume only if every stream still accepts ranges, the stored total still
    // matches (or the size is unknown) and the version is the same. Example: a stored total of
    // 3000 against 2000 + 1000 resumes; 3500 does not.
    if (!task->segments.isEmpty() && task->supportsRanges && ranges && (!withAudio || audioRanges)
        && (sizeUnknown || task->totalBytes == expected) && sameVersion) {
        emit taskUpdated(id);
        launchSegments(task);
        return;
    }

    const bool present = task->isVideoDownload
        ? QFile::exists(task->tempVideoPath) || QFile::exists(task->tempAudioPath)
        : QFile::exists(task->fullPath() + QStringLiteral(".part"));
    // Progress that can no longer be resumed stays on disk while the task waits for a refreshed
    // link. Video-site tasks that are not torrents skip this and start over.
    if (task->downloaded > 0 && !forcedNoRanges && present && (task->isTorrent || !taskIsYoutube(task))) {
        qWarning().noquote()
            << "[DownloadEngine] task" << id
            << "has progress but cannot resume (source changed) — preserving partial and requesting "
               "URL refresh.";
        task->status = DownloadTask::Paused;
        task->speed = 0;
        task->errorText
            = tr("The download link may have changed. Refresh it to continue from where it stopped.");
        announceState(task);
        requestUrlRefresh(task);
        return;
    }

    // Fresh start.
    if (task->isVideoDownload) {
        QFile::remove(task->tempVideoPath);
        QFile::remove(task->tempAudioPath);
    } else {
        QFile::remove(task->fullPath() + QStringLiteral(".part"));
    }
    removeSideFile(task->fullPath());
    // With both sizes unknown the total is 0, and it is stored as -1.
    task->totalBytes = total != 0 ? total : -1;
    task->supportsRanges = ranges;

    // The claimed size is checked against the volume before anything is allocated: a sparse
    // file of any size is made at once, and the download would only fail when the disk is full.
    const QString firstFile
        = task->isVideoDownload ? task->tempVideoPath : task->fullPath() + QStringLiteral(".part");
    const qint64 available = total > 0 ? qv::platform::availableBytes(firstFile) : -1;
    // A negative available means the free space is unknown, and the check is skipped.
    if (available >= 0 && total > available) {
        qWarning().noquote() << "[DownloadEngine] task" << id << "needs" << total << "bytes but only"
                             << available << "are free in" << task->savePath;
        failTask(task, tr("Not enough disk space"));
        return;
    }

    const auto prepare = [this, task](const QString &path, qint64 bytes, const QString &failure) {
        const bool ok = preallocateFile(path, qMax<qint64>(bytes, 0));
        if (!ok)
            failTask(task, failure);
        return ok;
    };
    if (!task->isVideoDownload) {
        const QString part = task->fullPath() + QStringLiteral(".part");
        // With no size known at all, an empty .part is created instead of a preallocated one.
        if (total != 0) {
            if (!prepare(part, total, QStringLiteral("Cannot preallocate download file")))
                return;
        } else {
            QFile empty(part);
            if (empty.open(QIODevice::WriteOnly))
                empty.close();
        }
    } else {
        if (!prepare(task->tempVideoPath, size, QStringLiteral("Cannot preallocate temporary video file")))
            return;
        if (withAudio
            && !prepare(
                task->tempAudioPath, audioSize, QStringLiteral("Cannot preallocate temporary audio file")))
            return;
    }

    task->clearSegments();
    // The audio segments follow the video ones, so the main stream's indexes come first.
    task->segments = planSegments(size, ranges, false);
    if (withAudio)
        task->segments += planSegments(audioSize, audioRanges, true);
    task->downloaded = 0;
    saveSessionMeta(task);
    emit taskUpdated(id);
    launchSegments(task);
}

// Returns false after pausing the task when the server sent an HTML page for a name that has some
// other suffix; true lets the start go on. Example: report.pdf served as text/html pauses,
// data.bin only warns, page.html passes silently.
bool DownloadEngine::applyPageGuard(DownloadTask *task, const Probe &main)
{
    const QString ct = main.contentType.toLower();
    const QString name = task->fileName.toLower();
    if (!ct.startsWith(QLatin1String("text/html")) || name.endsWith(QLatin1String(".htm"))
        || name.endsWith(QLatin1String(".html")))
        return true;
    const QString suffix = QFileInfo(name).suffix();
    if (!suffix.isEmpty() && suffix != QLatin1String("txt") && suffix != QLatin1String("bin")) {
        qWarning().noquote() << "[DownloadEngine] task" << task->id
                             << "resolved to a web page instead of the expected file (" << task->fileName
                             << ") — requesting URL refresh instead of saving HTML.";
        task->status = DownloadTask::Paused;
        task->speed = 0;
        task->errorText
            = tr("This link returned a web page, not the file. Refresh the link to download the real file.");
        announceState(task);
        requestUrlRefresh(task);
        return false;
    }
    qWarning().noquote() << "[DownloadEngine] Download looks like a web page, not a file, for task"
                         << task->id << "url:" << task->url << "content-type:" << main.contentType;
    emit downloadWarning(task->id,
        tr("This link looks like a web page, not a file. If the download isn't what you "
           "expected, open the link in your browser."));
    return true;
}

// Fills in a weak name in order: the server's name, then the last piece of the final URL's path if
// it has a dot, then a suffix taken from the content type. Example: 'data' served as
// 'application/pdf; charset=x' becomes 'data.pdf'.
void DownloadEngine::chooseFileName(DownloadTask *task, const Probe &main)
{
    if (!main.fileName.isEmpty() && isWeakName(task->fileName))
        task->fileName = DownloadTask::sanitizeServerFilename(main.fileName);
    if (isWeakName(task->fileName) && !main.finalUrl.isEmpty()) {
        const QString path = QUrl(main.finalUrl, QUrl::TolerantMode).path(QUrl::FullyDecoded);
        const QString piece
            = path.endsWith(QLatin1Char('/')) ? QString() : path.section(QLatin1Char('/'), -1);
        if (!piece.isEmpty() && piece.contains(QLatin1Char('.')))
            task->fileName = DownloadTask::sanitizeServerFilename(QUrl::fromPercentEncoding(piece.toUtf8()));
    }
    if (task->fileName.isEmpty() || !task->fileName.contains(QLatin1Char('.'))) {
        const QString ct = main.contentType.trimmed().section(QLatin1Char(';'), 0, 0).trimmed();
        if (!ct.isEmpty()) {
            const QMimeType mime = QMimeDatabase().mimeTypeForName(ct);
            if (mime.isValid() && !mime.preferredSuffix().isEmpty())
                task->fileName += QLatin1Char('.') + mime.preferredSuffix();
        }
    }
}

// Looks for a name among namesSharingFiles(name) in loaded tasks of the same folder, then asks the
// database, passing unfinishedOnly through.
bool DownloadEngine::nameUsedByOtherTask(
    const DownloadTask *task, const QString &name, bool unfinishedOnly) const
{
    const QStringList clashing = DownloadTask::namesSharingFiles(name);
    for (const auto &[id, r] : m_records) {
        const DownloadTask *other = r.task;
        // The task itself is excluded both by pointer and by id.
        if (other && other != task && other->id != task->id && other->savePath == task->savePath
            && clashing.contains(other->fileName))
            return true;
    }
    Database *db = database();
    return db && db->isOpen() && db->hasTaskNamed(task->savePath, clashing, task->id, unfinishedOnly);
}

bool DownloadEngine::nameTaken(const DownloadTask *task, const QString &name) const
{
    // Another download's partial data counts too: a fresh start under its name would delete it.
    const QString path = QDir(task->savePath).filePath(name);
    if (QFile::exists(path) || QFile::exists(path + QStringLiteral(".part"))
        || QFile::exists(path + QStringLiteral(".part.meta")))
        return true;
    return nameUsedByOtherTask(task, name, true);
}

// Tries the name itself, then numberedFilename with 1, 2 and so on, until nameTaken is false.
QString DownloadEngine::freeName(const DownloadTask *task, const QString &name) const
{
    if (!nameTaken(task, name))
        return name;
    for (qint64 n = 1;; ++n) {
        const QString candidate = DownloadTask::numberedFilename(name, n);
        if (!nameTaken(task, candidate))
            return candidate;
    }
}

void DownloadEngine::avoidNameCollision(DownloadTask *task)
{
    task->fileName = freeName(task, task->fileName);
}

QString DownloadEngine::forwardingOriginUrl(const DownloadTask *task)
{
    return task->originalUrl.isEmpty() ? task->url : task->originalUrl;
}

// Returns the loaded task, or loads it from the database and adopts it; null when neither has it.
// The final peek returns what adoptTask stored.
DownloadTask *DownloadEngine::findOrAdopt(qint64 id)
{
    if (DownloadTask *task = peek(id).task)
        return task;
    Database *db = database();
    if (!db)
        return nullptr;
    DownloadTask *task = db->loadTask(id);
    if (!task)
        return nullptr;
    adoptTask(task);
    return peek(id).task;
}

// A video-site task needs its media URLs resolved before each start; returns true when it was
// sent to the resolver.
bool DownloadEngine::sendToResolverIfNeeded(DownloadTask *task)
{
    if (!taskIsYoutube(task))
        return false;
    // The resolved flag lets the start right after a resolution through once; clearing it makes
    // the next start resolve again.
    if (task->property(qv::taskflag::kResolved).toBool()) {
        task->setProperty(qv::taskflag::kResolved, false);
        return false;
    }
    // The page URL is preferred, then the URL the user gave, for the resolver to start from.
    const QString page = youtubeReextractUrl(task);
    if (!page.isEmpty())
        task->url = page;
    else if (!task->originalUrl.isEmpty())
        task->url = task->originalUrl;
    task->status = DownloadTask::Preparing;
    announceState(task);
    emit requestResolveYoutubeTask(task->id);
    return true;
}

// Ignores a task that is already Downloading; torrents are handed to startTorrent.
void DownloadEngine::startTask(qint64 id)
{
    DownloadTask *task = findOrAdopt(id);
    if (!task || task->status == DownloadTask::Downloading)
        return;
    if (task->isTorrent) {
        startTorrent(task, false);
        return;
    }
    beginWhenIdle(task);
}

// Begins the download, or, while transfers of an earlier run are still reporting, marks it to
// begin once they have all ended.
void DownloadEngine::beginWhenIdle(DownloadTask *task)
{
    if (outstandingCount(task->id) > 0) {
        record(task->id).rebeginAfterStop = true;
        return;
    }
    if (sendToResolverIfNeeded(task))
        return;
    beginDownload(task);
}

// Resumes only Queued, Paused, Failed or Cancelled HTTP tasks; torrents are handed to
// startTorrent.
void DownloadEngine::resumeTask(qint64 id)
{
    DownloadTask *task = findOrAdopt(id);
    if (!task)
        return;
    if (task->isTorrent) {
        startTorrent(task, true);
        return;
    }
    // The status gate comes first: a running video-site task is never sent to the resolver under
    // its live transfers.
    const int s = task->status;
    if (s != DownloadTask::Queued && s != DownloadTask::Paused && s != DownloadTask::Failed
        && s != DownloadTask::Cancelled)
        return;
    beginWhenIdle(task);
}

// Takes a stored task in: parents it to the engine, stores it in the record, keeps nextTaskId
// above its id (id 41 makes it at least 42) and loads its side file before announcing it.
void DownloadEngine::adoptTask(DownloadTask *task)
{
    if (!task)
        return;
    const qint64 id = task->id;
    task->setParent(this);
    record(id).task = task;
    if (id >= nextTaskId)
        nextTaskId = id + 1;
    loadSessionMeta(task);
    emit taskAdded(id);
    if (task->isVideoDownload && task->audioUrl.isEmpty() && !isYoutubeWatchUrl(task->url)) {
        qWarning().noquote() << "[DownloadEngine] Task" << id
                             << "is corrupted on adopt: isVideoDownload is true, but audioUrl is empty.";
        failTask(task, QStringLiteral("Task metadata is corrupted: missing audio URL."));
        return;
    }
    if (task->isTorrent)
        adoptTorrent(task);
}
