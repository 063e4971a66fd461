// The last step of a download: the received data becomes the file the user asked for. Also the
// quality fallback of video-site tasks and the journal of ffmpeg children left by an abrupt end.

#include "engine/downloadengine.h"

#include "engine/enginehost.h"
#include "engine/mediasteps.h"
#include "platform/fileops.h"
#include "platform/process.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

// Moves source onto target in one step. The target is never deleted first: on failure
// whichever file was there stays.
bool atomicReplaceFile(const QString &source, const QString &target)
{
    QString error;
    if (qv::platform::replaceFile(source, target, &error))
        return true;
    qWarning().noquote() << "[DownloadEngine] atomicReplaceFile: rename failed (" << error << ") for"
                         << target;
    return false;
}

} // namespace

void DownloadEngine::finalizeTask(DownloadTask *task)
{
    if (!task)
        return;
    if (task->isVideoDownload) {
        if (task->audioUrl.isEmpty()) {
            qWarning().noquote() << "[DownloadEngine Log] Task" << task->id
                                 << "has isVideoDownload true but audioUrl is empty.";
            failTask(task, QStringLiteral("Task metadata is corrupted: missing audio URL."));
            return;
        }
        if (m_media) {
            m_media->mergeStreams(task);
            return;
        }
        failFinalize(task, tr("Merging separate video and audio streams is not available in this build."));
        return;
    }
    if (task->isTorrent) {
        completeFinalized(task);
        return;
    }
    if (task->fileName.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
        if (m_media) {
            m_media->convertToMp3(task);
            return;
        }
        failFinalize(task, tr("MP3 conversion is not available in this build."));
        return;
    }

    const QString givenPath = task->fullPath();
    QString finalPath = givenPath;
    const QString part = givenPath + QStringLiteral(".part");
    qint64 sum = 0;
    for (const DownloadTask::Segment *seg : std::as_const(task->segments)) {
        sum += seg->downloaded;
        // A bounded range with bytes missing leaves a hole in the file, whatever the total says.
        if (seg->end >= 1 && !seg->isComplete()) {
            failFinalize(task,
                QStringLiteral("Download incomplete: range %1-%2 has %3 of %4 bytes")
                    .arg(seg->start)
                    .arg(seg->end)
                    .arg(seg->downloaded)
                    .arg(seg->end - seg->start + 1));
            return;
        }
    }
    if (task->totalBytes < 1) {
        if (sum < 1) {
            failFinalize(task, QStringLiteral("Download produced no data (server sent an empty response)."));
            return;
        }
        task->totalBytes = sum;
    } else if (sum < task->totalBytes) {
        failFinalize(task,
            QStringLiteral("Download incomplete: received %1 of %2 bytes").arg(sum).arg(task->totalBytes));
        return;
    }
    const qint64 size = QFileInfo::exists(part) ? QFileInfo(part).size() : 0;
    if (size < sum) {
        failFinalize(task,
            QStringLiteral("Final file is shorter than received data (%1 < %2 bytes).").arg(size).arg(sum));
        return;
    }
    // A data file longer than the download (a server that sent more than it announced) is cut
    // to the announced size, so the final file is exactly what was asked for.
    if (size > task->totalBytes && !QFile::resize(part, task->totalBytes)) {
        failFinalize(task, QStringLiteral("Failed to finalize downloaded file."));
        return;
    }
    // The final name may be another download's partial data or side file, or a file another task
    // finished: the data is then finished under a free name instead of replacing that file.
    const QString givenName = task->fileName;
    if (nameUsedByOtherTask(task, givenName, true)
        || (QFileInfo::exists(finalPath) && nameUsedByOtherTask(task, givenName, false))) {
        task->fileName = freeName(task, givenName);
        finalPath = task->fullPath();
        qWarning().noquote() << "[DownloadEngine] Task" << task->id << "final name" << givenName
                             << "belongs to another download; finishing as" << task->fileName;
    }
    qv::platform::syncFile(part);
    if (!atomicReplaceFile(part, finalPath)) {
        task->fileName = givenName;
        failFinalize(task, QStringLiteral("Failed to finalize downloaded file."));
        return;
    }
    if (task->fileName != givenName)
        removeSideFile(givenPath);
    completeFinalized(task);
}

void DownloadEngine::failFinalize(DownloadTask *task, const QString &message)
{
    qWarning().noquote() << "[DownloadEngine] Task" << task->id << "not completing —" << message;
    removeSideFile(task->fullPath());
    failTask(task, message);
}

void DownloadEngine::completeFinalized(DownloadTask *task)
{
    task->status = DownloadTask::Completed;
    task->completedAt = QDateTime::currentDateTime();
    if (task->totalBytes > 0)
        task->downloaded = task->totalBytes;
    removeSideFile(task->fullPath());
    task->clearSegments();
    announceState(task);
    emit taskFinished(task->id, true);
}

QString DownloadEngine::mergeJournalPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/ffmpeg_merge_pids.txt");
}

void DownloadEngine::resolveAgain(DownloadTask *task)
{
    announceState(task);
    emit requestResolveYoutubeTask(task->id);
}

bool DownloadEngine::isYoutubeReextractable(const DownloadTask *task) const
{
    return task && !task->isTorrent && !youtubeReextractUrl(task).isEmpty();
}

bool DownloadEngine::tryQualityFallback(DownloadTask *task)
{
    if (!task || task->isTorrent)
        return false;
    const QString page = youtubeReextractUrl(task);
    if (page.isEmpty())
        return false;
    if (!m_host || !m_host->qualityFallbackAllowed())
        return false;
    QStringList failed = task->property(qv::taskflag::kFailedFormats).toStringList();
    const int retries = task->property(qv::taskflag::kAutoRetryCount).toInt();
    if (retries > 2 || failed.size() > 4 || task->videoFormatId.isEmpty())
        return false;

    if (!failed.contains(task->videoFormatId))
        failed.append(task->videoFormatId);
    task->setProperty(qv::taskflag::kFailedFormats, failed);
    task->setProperty(qv::taskflag::kAutoRetryCount, retries + 1);
    qWarning().noquote() << "[DownloadEngine] F4: quality" << task->videoFormatId << "kept failing for task"
                         << task->id << "— falling back to a different quality. Excluded:"
                         << failed.join(QLatin1Char(','));
    task->clearSegments();
    removeTaskFiles(task, true);
    task->totalBytes = 0;
    task->downloaded = 0;
    task->setProperty(qv::taskflag::kReextractCount, 0);
    if (RunningTask *r = findRecord(task->id))
        r->reextracting = false;
    task->url = page;
    task->errorText
        = QStringLiteral("Couldn't fetch the selected quality reliably — trying a different quality…");
    task->status = DownloadTask::Preparing;
    task->setProperty(qv::taskflag::kFallbackPending, true);
    announceState(task);
    emit requestResolveYoutubeTask(task->id);
    return true;
}

void DownloadEngine::updateMergeProgress(qint64 taskId, double seconds)
{
    DownloadTask *task = peek(taskId).task;
    if (!task)
        return;
    const double duration = task->property(qv::taskflag::kDuration).toDouble();
    if (duration <= 0)
        return;
    const int progress = qBound(0, int(qRound(seconds / duration * 100.0)), 99);
    if (progress != task->mergeProgress) {
        task->mergeProgress = progress;
        emit taskUpdated(taskId);
    }
}

void DownloadEngine::reapOrphanedMergeProcesses()
{
    QFile journal(mergeJournalPath());
    if (!journal.exists() || !journal.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QList<QByteArray> lines = journal.readAll().split('\n');
    journal.close();
    // Merge outputs and MP3 staging copies: the files only our ffmpeg children work on.
    const QStringList ourFiles = { QStringLiteral(".qvmux"), QStringLiteral(".tmp_audio") };
    for (const QByteArray &line : lines) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        // A recycled id must never take an unrelated process with it: only an ffmpeg whose
        // command line names one of our merge files is ended.
        if (qv::platform::processIsOurs(pid, QStringLiteral("ffmpeg"), ourFiles)) {
            qWarning().noquote() << "[DownloadEngine] Reaping orphaned ffmpeg PID" << pid
                                 << "left by a previous abrupt exit.";
            qv::platform::killProcess(pid);
        }
    }
    journal.remove();
}
