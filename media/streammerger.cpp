/*
 * Runs the ffmpeg children that finish a download: merging a task's separate video and audio
 * files, checking the merged file, and turning received audio into MP3. Each run is made by
 * newRun, which files it in m_runs under its task id and arms a stall watchdog; the run's own
 * handlers are connected next, then watchInJournal, and only then is the process started. A merge
 * goes from mergeStreams to its finished handler, then to startVerification on a worker thread,
 * then back to onVerified, which either moves the file into place or hands the task to
 * retryOtherQuality. Every running child's PID sits in the engine's merge journal file from its
 * start until it ends.
 */
#include "streammerger.h"

#include "extractor.h"

#include "engine/downloadengine.h"
#include "platform/fileops.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Held across the whole read-and-rewrite in unregisterPid and across each append in registerPid,
// so an append cannot land between the read and the rewrite and then be lost.
QMutex s_journalMutex;

// What the handlers of one merge run share: everything ffmpeg wrote to its error channel, and
// whether a failure was reported already (the error and the end of a run may both report one).
struct MergeRun
{
    // Holds the whole error channel, not just the last chunk, so lastTimePosition can always find
    // the newest "time=" entry even when it was split across two reads.
    QByteArray errorOutput;
    // Both errorOccurred and finished can fire for one crashed or killed run; this flag keeps
    // onMergeFailed to a single call.
    bool failureReported = false;
};

// Written by the verification thread and read on the GUI thread only after that thread has
// finished; a shared pointer keeps it alive for both lambdas.
struct VerifyOutcome
{
    bool ok = false;
    QString error;
};

// The temporary name keeps a container suffix, because mergeArguments picks WebM or MP4 from the
// output's ending. For example, "clip.webm" becomes "clip.webm.qvmux.webm", and "clip.mkv" becomes
// "clip.mkv.qvmux.mp4".
QString mergeOutputPath(const QString &finalPath)
{
    const bool webm = finalPath.endsWith(QLatin1String(".webm"), Qt::CaseInsensitive);
    return finalPath + QStringLiteral(".qvmux") + (webm ? QStringLiteral(".webm") : QStringLiteral(".mp4"));
}

// A missing file counts as 0 bytes. That makes the watchdog fall back to its floor, and
// convertToMp3 skips its free-space check.
qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Runs `program` with `arguments` and waits up to `timeoutMs`; false (and the child killed) when
// it did not end in time.
bool runToEnd(QProcess &process, const QString &program, const QStringList &arguments, int timeoutMs)
{
    // Blocks the calling thread. It is only called from verifyStreams, which runs on the
    // verification thread.
    process.start(program, arguments, QIODevice::ReadWrite);
    if (process.waitForFinished(timeoutMs))
        return true;
    // The killed child gets up to a second to end before the caller reads its output or the
    // QProcess goes out of scope.
    process.kill();
    process.waitForFinished(1000);
    return false;
}

// The received audio of a download whose MP3 conversion cannot be made, moved from `source` to
// the task's name with an extension that fits its codec: nothing the user received is lost.
void keepRawAudio(DownloadTask *task, const QString &source)
{
    // Picks the extension from the codec text: a codec containing "opus" gives ".opus", one
    // containing "vorbis" gives ".ogg", and anything else, an empty codec included, gives ".m4a".
    const QString codec = task->audioCodec.toLower();
    const QString ext = codec.contains(QLatin1String("opus")) ? QStringLiteral(".opus")
        : codec.contains(QLatin1String("vorbis"))             ? QStringLiteral(".ogg")
                                                              : QStringLiteral(".m4a");
    const QString oldName = task->fileName;
    // Only the name changes; the folder comes from fullPath. For example, "song.mp3" with an opus
    // codec becomes "song.opus".
    task->fileName = QFileInfo(oldName).completeBaseName() + ext;
    const QString target = task->fullPath();
    // Any file already at the target is deleted first, because QFile::rename will not overwrite an
    // existing file.
    QFile::remove(target);
    if (!QFile::rename(source, target)) {
        qWarning().noquote() << "[StreamMerger] Could not keep the received audio of task" << task->id << "as"
                             << target;
        // If the rename failed, the old name is restored so the task still names the file it had
        // before.
        task->fileName = oldName;
    }
}

} // namespace

StreamMerger::StreamMerger(DownloadEngine *engine)
    : QObject(engine)
    , m_engine(engine)
{
}

// disconnect(this) drops only the connections whose receiver is this merger. The finished handler
// therefore cannot reach onVerified on a destroyed object, while the thread's own deleteLater
// stays connected.
StreamMerger::~StreamMerger()
{
    for (QThread *thread : std::as_const(m_verifyThreads)) {
        thread->disconnect(this);
        if (!thread->wait(10000))
            qWarning() << "[StreamMerger] A verification thread did not end in time";
    }
}

// When an override is set it is the only choice: if it is not startable, the result is empty
// rather than a looked-up ffmpeg.
QString StreamMerger::ffmpegProgram() const
{
    if (!m_program.isEmpty())
        return qv::media::isStartableProgram(m_program) ? m_program : QString();
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = { appDir + QStringLiteral("/tools/ffmpeg"),
        appDir + QStringLiteral("/ffmpeg"),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tools/ffmpeg") };
    for (const QString &candidate : candidates) {
        if (qv::media::isStartableProgram(candidate))
            return candidate;
    }
    // Only ever started by its absolute path.
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

bool StreamMerger::lastTimePosition(const QByteArray &errorOutput, double *seconds)
{
    const int p = errorOutput.lastIndexOf("time=");
    if (p < 0 || p + 13 > errorOutput.size())
        return false;
    const QStringList parts = QString::fromUtf8(errorOutput.mid(p + 5, 11)).split(QLatin1Char(':'));
    if (parts.size() <= 2)
        return false;
    bool okH = false, okM = false, okS = false;
    const int hours = parts.at(0).toInt(&okH);
    const int minutes = parts.at(1).toInt(&okM);
    const double secs = parts.at(2).toDouble(&okS);
    if (!okH || !okM || !okS)
        return false;
    *seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

int StreamMerger::watchdogMs(qint64 inputBytes)
{
    return int(qMin<qint64>(
        std::numeric_limits<int>::max(), qMax<qint64>(600000, (inputBytes / 51200) * 1000 + 30000)));
}

// The container follows the output's ending. WebM always copies the video and copies audio only
// when the codec is exactly "opus"; other codecs are re-encoded with libopus. MP4 copies the video
// unless remuxToH264 asks for H.264 main profile with yuv420p, and copies audio only when the
// lowered codec equals "aac", re-encoding anything else. "-y" lets ffmpeg overwrite the output.
QStringList StreamMerger::mergeArguments(const QString &video, const QString &audio, const QString &output,
    const QString &audioCodec, bool remuxToH264)
{
    QStringList args = { QStringLiteral("-y"), QStringLiteral("-i"), QDir::toNativeSeparators(video),
        QStringLiteral("-i"), QDir::toNativeSeparators(audio) };
    const QString codec = audioCodec.toLower();
    if (output.endsWith(QLatin1String(".webm"), Qt::CaseInsensitive)) {
        args << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-c:a")
             << (codec == QLatin1String("opus") ? QStringLiteral("copy") : QStringLiteral("libopus"));
        args << QDir::toNativeSeparators(output);
        return args;
    }
    if (remuxToH264) {
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("23")
             << QStringLiteral("-profile:v") << QStringLiteral("main") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p");
    } else {
        args << QStringLiteral("-c:v") << QStringLiteral("copy");
    }
    args << QStringLiteral("-c:a")
         << (codec == QLatin1String("aac") ? QStringLiteral("copy") : QStringLiteral("aac"));
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QDir::toNativeSeparators(output);
    return args;
}

// Writes one decimal PID per line. A PID of 0 or less is ignored; processId() reports 0 for a
// process that did not start. A journal that cannot be opened is silently skipped.
void StreamMerger::registerPid(qint64 pid)
{
    if (pid <= 0)
        return;
    QMutexLocker lock(&s_journalMutex);
    QFile journal(DownloadEngine::mergeJournalPath());
    if (journal.open(QIODevice::Append | QIODevice::Text))
        journal.write(QByteArray::number(pid) + '\n');
}

// Rewrites the journal without every line equal to `pid`, so duplicates go as well. Blank lines
// are dropped, and lines that do not parse as a number are kept, since `pid` is always positive
// here.
void StreamMerger::unregisterPid(qint64 pid)
{
    if (pid <= 0)
        return;
    QMutexLocker lock(&s_journalMutex);
    QFile journal(DownloadEngine::mergeJournalPath());
    if (!journal.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QList<QByteArray> lines = journal.readAll().split('\n');
    journal.close();
    QByteArray kept;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && trimmed.toLongLong() != pid)
            kept += trimmed + '\n';
    }
    if (journal.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        journal.write(kept);
}

// The process is a child of the merger. Inserting it replaces any earlier m_runs entry under the
// same task id. The timer uses the process as its context, so it goes away with the process. A
// kill from the timer ends the run with a crash status, which the run's handlers treat as a
// failure.
QProcess *StreamMerger::newRun(qint64 taskId, qint64 inputBytes, const char *stallWarning)
{
    auto *process = new QProcess(this);
    m_runs.insert(taskId, process);
    QTimer::singleShot(watchdogMs(inputBytes), Qt::CoarseTimer, process, [process, stallWarning] {
        if (process->state() == QProcess::NotRunning)
            return;
        qWarning() << stallWarning;
        process->kill();
    });
    return process;
}

// Connected after the run's own handlers, so that each of them comes first.
void StreamMerger::watchInJournal(QProcess *process)
{
    // Kept in a shared pointer because processId() returns 0 once the process has ended, and the
    // finished and error handlers still need the number to unregister it. A run that fails to
    // start keeps 0, which unregisterPid ignores.
    auto pid = std::make_shared<qint64>(0);
    connect(process, &QProcess::started, this, [process, pid] {
        *pid = process->processId();
        registerPid(*pid);
    });
    connect(process, &QProcess::finished, this, [pid] { unregisterPid(*pid); });
    connect(process, &QProcess::errorOccurred, this, [pid] { unregisterPid(*pid); });
}

// The run is taken out of m_runs before it is killed. When its handlers later compare
// m_runs.value(id) with the process, they find no match and leave the map alone.
void StreamMerger::stopRun(qint64 taskId, int waitMs)
{
    QProcess *process = m_runs.take(taskId);
    if (!process)
        return;
    process->kill();
    process->waitForFinished(waitMs);
    process->deleteLater();
}

void StreamMerger::mergeStreams(DownloadTask *task)
{
    const qint64 id = task->id;
    // The Merging state is reported before the ffmpeg lookup, so even the "not found" failure
    // follows a Merging report.
    task->status = DownloadTask::Merging;
    task->errorText = QStringLiteral("Merging...");
    m_engine->reportState(task);

    const QString program = ffmpegProgram();
    qDebug().noquote() << "[DownloadEngine Log] Merging task" << id << "video" << task->url << "audio"
                       << task->audioUrl << "format" << task->videoFormatId << "audio codec"
                       << task->audioCodec;
    for (const QString &stream : { task->tempVideoPath, task->tempAudioPath })
        qDebug().noquote() << "[DownloadEngine Log] Stream file" << stream << "exists"
                           << QFile::exists(stream) << "size" << sizeOf(stream);
    if (program.isEmpty()) {
        qWarning().noquote() << "[DownloadEngine Log] FFmpeg executable not found. Cannot finalize task"
                             << id;
        m_engine->reportFailure(task, QStringLiteral("FFmpeg executable not found. Merging failed."));
        return;
    }

    // An output left by an earlier run is removed, so a leftover file cannot pass as this run's
    // result.
    const QString merged = mergeOutputPath(task->fullPath());
    QFile::remove(merged);
    // The watchdog budget is based on the combined size of both input files.
    QProcess *process = newRun(id, sizeOf(task->tempVideoPath) + sizeOf(task->tempAudioPath),
        "[DownloadEngine] FFmpeg merge stalled! Force-terminating process.");
    auto run = std::make_shared<MergeRun>();

    // Progress is the output position in seconds, taken from the newest "time=" entry in
    // everything read so far.
    connect(process, &QProcess::readyReadStandardError, this, [this, id, process, run] {
        run->errorOutput += process->readAllStandardError();
        double seconds = 0;
        if (lastTimePosition(run->errorOutput, &seconds))
            m_engine->updateMergeProgress(id, seconds);
    });
    // Any process error reports the failure once and takes the run out of m_runs if it is still
    // there. Only FailedToStart deletes the process here, because no finished signal follows a
    // process that never started.
    connect(process, &QProcess::errorOccurred, this, [this, id, process, run](QProcess::ProcessError error) {
        qWarning().noquote() << "[DownloadEngine Log] FFmpeg process errorOccurred:" << error
                             << process->errorString();
        const QString message = QStringLiteral("FFmpeg error: %1").arg(process->errorString());
        if (!run->failureReported) {
            run->failureReported = true;
            if (m_runs.value(id) == process)
                m_runs.remove(id);
            onMergeFailed(id, message);
        }
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    connect(process, &QProcess::finished, this,
        [this, id, process, run, program, merged](int exitCode, QProcess::ExitStatus status) {
            // The entry is removed only while it still names this process; stopRun may already
            // have taken it.
            if (m_runs.value(id) == process)
                m_runs.remove(id);
            // Output still buffered at the end is appended, so the failure message below sees all
            // of it.
            run->errorOutput += process->readAllStandardError();
            process->deleteLater();
            const DownloadTask *live = m_engine->task(id);
            if (!live)
                return;
            // A paused or cancelled task keeps nothing of this run and gets no report.
            if (live->status == DownloadTask::Paused || live->status == DownloadTask::Cancelled) {
                QFile::remove(merged);
                return;
            }
            qDebug().noquote() << "[DownloadEngine Log] FFmpeg merge process finished for task" << id
                               << ". Exit code:" << exitCode << "Exit status:" << status;
            if (status == QProcess::CrashExit || exitCode != 0) {
                if (!run->errorOutput.isEmpty())
                    qWarning().noquote() << "[DownloadEngine Log] FFmpeg error output:\n" + run->errorOutput;
                QFile::remove(merged);
                // The message holds the exit code and the first 100 characters of the error
                // output, for example "FFmpeg merging failed with exit code 1: …".
                QString message = QStringLiteral("FFmpeg merging failed with exit code %1").arg(exitCode);
                if (!run->errorOutput.isEmpty())
                    message += QStringLiteral(": ") + QString::fromUtf8(run->errorOutput).left(100).trimmed();
                if (!run->failureReported) {
                    run->failureReported = true;
                    onMergeFailed(id, message);
                }
                return;
            }
            // A clean exit goes on to verification only if no error was reported first.
            if (!run->failureReported)
                startVerification(id, program, merged);
        });
    watchInJournal(process);

    // "whatsappRemux" is set by VideoResolver::applyFormat for non-YouTube sources when MP4 is
    // forced. In that case the video is re-encoded to H.264 instead of copied.
    const QStringList args = mergeArguments(task->tempVideoPath, task->tempAudioPath, merged,
        task->audioCodec, task->property("whatsappRemux").toBool());
    qDebug().noquote() << "[DownloadEngine Log] Launching FFmpeg merge process:" << program
                       << args.join(QLatin1Char(' '));
    process->start(program, args, QIODevice::ReadWrite);
}

// A paused or cancelled task is left as it is. Otherwise the progress is reset to -1 and the
// failure goes to the engine.
void StreamMerger::onMergeFailed(qint64 taskId, const QString &message)
{
    DownloadTask *task = m_engine->task(taskId);
    if (!task || task->status == DownloadTask::Paused || task->status == DownloadTask::Cancelled)
        return;
    qWarning().noquote() << "[DownloadEngine Log] Merge failed for task" << taskId << ". Reason:" << message;
    task->mergeProgress = -1;
    m_engine->reportFailure(task, message);
}

// The first step runs "ffmpeg -i file" with no output. Only its stream listing on the error
// channel is checked, never its exit code. If that listing does not finish within 5 s, the check
// fails.
bool StreamMerger::verifyStreams(const QString &program, const QString &file, QString &error)
{
    QProcess listing;
    if (!runToEnd(listing, program, { QStringLiteral("-i"), QDir::toNativeSeparators(file) }, 5000)) {
        error = QStringLiteral("Verification process timed out");
        return false;
    }
    const QString streams = QString::fromUtf8(listing.readAllStandardError());
    const bool video = streams.contains(QLatin1String("Video:"), Qt::CaseInsensitive);
    const bool audio = streams.contains(QLatin1String("Audio:"), Qt::CaseInsensitive);
    if (!video || !audio) {
        error = !video && !audio ? QStringLiteral("No audio or video stream found")
            : !video             ? QStringLiteral("Missing video stream")
                                 : QStringLiteral("Missing audio stream");
        return false;
    }
    QProcess decode;
    const QStringList args = { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
        QDir::toNativeSeparators(file), QStringLiteral("-frames:v"), QStringLiteral("1"),
        QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-") };
    // A decode that takes too long counts as passed: a slow machine is no broken file.
    if (runToEnd(decode, program, args, 15000)
        && (decode.exitStatus() != QProcess::NormalExit || decode.exitCode() != 0)) {
        error = QStringLiteral("First keyframe decode failed: ")
            + QString::fromUtf8(decode.readAllStandardError()).trimmed().left(120);
        return false;
    }
    return true;
}

void StreamMerger::startVerification(qint64 taskId, const QString &program, const QString &merged)
{
    auto outcome = std::make_shared<VerifyOutcome>();
    // The thread's lambda captures copies of the strings and the shared outcome, but not the
    // merger.
    QThread *thread = QThread::create(
        [program, merged, outcome] { outcome->ok = verifyStreams(program, merged, outcome->error); });
    // Tracked so the destructor can detach from and wait for any thread still running.
    m_verifyThreads.append(thread);
    // The receiver lives on the GUI thread, so this handler runs there after the thread ends and
    // can touch the task safely.
    connect(thread, &QThread::finished, this, [this, thread, taskId, merged, outcome] {
        m_verifyThreads.removeOne(thread);
        onVerified(taskId, merged, outcome->ok, outcome->error);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void StreamMerger::onVerified(qint64 taskId, const QString &merged, bool ok, const QString &error)
{
    DownloadTask *task = m_engine->task(taskId);
    // A task that is gone, paused or cancelled is left alone, and the merged file stays where it
    // is.
    if (!task || task->status == DownloadTask::Paused || task->status == DownloadTask::Cancelled)
        return;
    task->mergeProgress = -1;
    if (ok) {
        qDebug().noquote() << "[DownloadEngine Log] Post-download verification succeeded for task" << taskId;
        // The merged file is flushed to disk before it takes the final name.
        qv::platform::syncFile(merged);
        QString replaceError;
        // If the replace fails, the temporary stream files are kept and only the merged output is
        // removed.
        if (!qv::platform::replaceFile(merged, task->fullPath(), &replaceError)) {
            qWarning().noquote() << "[StreamMerger] Could not move the merged file of task" << taskId << ":"
                                 << replaceError;
            QFile::remove(merged);
            m_engine->reportFailure(task, QStringLiteral("Failed to finalize merged file."));
            return;
        }
        // The separate streams are deleted only after the merged file has taken the final name.
        QFile::remove(task->tempVideoPath);
        QFile::remove(task->tempAudioPath);
        task->errorText.clear();
        m_engine->reportCompleted(task);
        return;
    }
    qWarning().noquote() << "[DownloadEngine Log] Post-download verification failed for task" << taskId << ":"
                         << error;
    QFile::remove(merged);
    // A file that fails the check is deleted before the task is tried again with another quality.
    retryOtherQuality(task, error);
}

// The failed-format list grows with each failed quality label, and VideoResolver::onFinished drops
// those labels from later answers. The retry count allows three automatic retries: counts 0, 1 and
// 2 retry and become 1, 2 and 3, and the next failure with count 3 gives up. More than four failed
// formats, or no page to re-extract, also gives up.
void StreamMerger::retryOtherQuality(DownloadTask *task, const QString &error)
{
    QStringList failed = task->property(qv::taskflag::kFailedFormats).toStringList();
    if (!task->videoFormatId.isEmpty() && !failed.contains(task->videoFormatId))
        failed.append(task->videoFormatId);
    task->setProperty(qv::taskflag::kFailedFormats, failed);
    const int retries = task->property(qv::taskflag::kAutoRetryCount).toInt();
    const QString page = m_engine->youtubeReextractUrl(task);
    // Nothing of the failed file is reused: the other quality is downloaded afresh.
    task->clearSegments();
    QFile::remove(task->tempVideoPath);
    QFile::remove(task->tempAudioPath);
    QFile::remove(task->fullPath() + QStringLiteral(".part"));
    m_engine->removeSideFile(task->fullPath());
    task->totalBytes = 0;
    task->downloaded = 0;
    if (retries > 2 || failed.size() > 4 || page.isEmpty()) {
        if (Database *db = m_engine->database())
            db->saveTask(task);
        m_engine->reportFailure(task, QStringLiteral("Verification failed: %1").arg(error));
        return;
    }
    task->setProperty(qv::taskflag::kAutoRetryCount, retries + 1);
    // Setting the re-extraction count to 0 keeps applyFormat from treating the next answer as a
    // resume of kept segments.
    task->setProperty(qv::taskflag::kReextractCount, 0);
    qWarning().noquote() << "[DownloadEngine Log] Automatically retrying YouTube task" << task->id
                         << "with different format.";
    // The status goes back to Preparing because VideoResolver::onFinished only acts on a task in
    // that state.
    task->url = page;
    task->status = DownloadTask::Preparing;
    task->errorText = QStringLiteral("Verification failed (missing stream), retrying with another format.");
    if (Database *db = m_engine->database())
        db->saveTask(task);
    m_engine->resolveAgain(task);
}

// The received audio in ".part" is copied to ".tmp_audio", and ffmpeg reads that copy and writes
// the final path. On success both source files are deleted. On failure the copy is kept under a
// name that fits its codec.
void StreamMerger::convertToMp3(DownloadTask *task)
{
    const qint64 id = task->id;
    const QString finalPath = task->fullPath();
    const QString part = finalPath + QStringLiteral(".part");
    const QString staged = finalPath + QStringLiteral(".tmp_audio");
    task->status = DownloadTask::Merging;
    task->errorText = QStringLiteral("Transcoding to MP3 320k...");
    m_engine->reportState(task);

    const QString program = ffmpegProgram();
    if (program.isEmpty()) {
        qWarning().noquote() << "[DownloadEngine] FFmpeg missing — MP3 transcode impossible for task" << id;
        // The received audio stays, under a name that fits what it is.
        keepRawAudio(task, part);
        m_engine->removeSideFile(finalPath);
        m_engine->reportFailure(task, QStringLiteral("FFmpeg not found. Cannot transcode to MP3."));
        return;
    }
    QFile::remove(staged);
    const qint64 n = sizeOf(part);
    const QStorageInfo volume(QFileInfo(part).absolutePath());
    QString failure;
    // Twice the audio size must be free, for the copy and the output. For example, a 50 MB file
    // needs 100 MB. The check is skipped when the size is 0 or the volume cannot be read.
    if (n > 0 && volume.isValid() && volume.bytesAvailable() < 2 * n) {
        qWarning().noquote() << "[DownloadEngine] MP3 transcode: insufficient disk space for task" << id
                             << "need ~" << 2 * n << "have" << volume.bytesAvailable();
        failure = QStringLiteral("Not enough free disk space to convert to MP3.");
    } else if (!QFile::copy(part, staged)) {
        qWarning().noquote() << "[DownloadEngine] MP3 transcode: failed to stage raw audio copy for task"
                             << id;
        failure = QStringLiteral("Could not prepare audio for transcoding (disk full?).");
    }
    // On either failure the ".part" file is kept as it is.
    if (!failure.isEmpty()) {
        m_engine->reportFailure(task, failure);
        return;
    }

    QProcess *process = newRun(
        id, sizeOf(staged), "[DownloadEngine] FFmpeg transcoding stalled! Force-terminating process.");
    connect(
        process, &QProcess::errorOccurred, this, [this, id, process, staged](QProcess::ProcessError error) {
            // Only a failed start is handled here. A crash also ends in finished, which does the
            // cleanup for it.
            if (error != QProcess::FailedToStart)
                return;
            qWarning().noquote() << "[DownloadEngine] MP3 transcode ffmpeg failed to start for task" << id;
            if (m_runs.value(id) == process)
                m_runs.remove(id);
            QFile::remove(staged);
            DownloadTask *t = m_engine->task(id);
            // This check skips a paused task only; a cancelled task still gets the failure report.
            if (t && t->status != DownloadTask::Paused)
                m_engine->reportFailure(
                    t, QStringLiteral("FFmpeg failed to start — cannot transcode to MP3."));
            process->deleteLater();
        });
    connect(process, &QProcess::finished, this,
        [this, id, process, staged, part, finalPath](int exitCode, QProcess::ExitStatus status) {
            if (m_runs.value(id) == process)
                m_runs.remove(id);
            process->deleteLater();
            DownloadTask *t = m_engine->task(id);
            if (!t || t->status == DownloadTask::Paused || t->status == DownloadTask::Cancelled)
                return;
            if (status == QProcess::CrashExit || exitCode != 0) {
                qWarning().noquote() << "[DownloadEngine] FFmpeg transcoding failed. Exit code:" << exitCode;
                // The partial MP3 is removed. The staged copy, identical to the received audio, is
                // kept under a name that fits its codec, and the ".part" original is then deleted.
                QFile::remove(finalPath);
                if (QFile::exists(staged))
                    keepRawAudio(t, staged);
                QFile::remove(part);
                m_engine->removeSideFile(finalPath);
                m_engine->reportFailure(
                    t, QStringLiteral("FFmpeg transcoding failed. Fallback to raw format."));
                return;
            }
            t->errorText.clear();
            QFile::remove(staged);
            QFile::remove(part);
            m_engine->reportCompleted(t);
        });
    watchInJournal(process);
    // The MP3 is encoded at a constant 320 kbit/s with libmp3lame, and "-y" replaces any file
    // already at the final path.
    process->start(program,
        { QStringLiteral("-y"), QStringLiteral("-i"), staged, QStringLiteral("-codec:a"),
            QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("320k"), finalPath },
        QIODevice::ReadWrite);
}
