/*
 * Turns a task that names a video page into stream URLs the engine can fetch. It runs the external
 * extractor and picks one format from its JSON answer. resolve vets the URL, replaces any earlier
 * run for the task in the process map the caller shares, and starts the new run with a time-out
 * backstop. onFinished turns each answer kind into a failure or a filtered format list for
 * chooseFormat; applyFormat then writes the URLs, codecs and file name onto the task, saves it and
 * hands it to the engine to resume. Every outcome acts only while the task is still Preparing, and
 * fail is the single path that marks a task Failed.
 */
#include "videoresolver.h"

#include "extractor.h"
#include "videosites.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace {

// The window shows these texts in the controller's translation.
QString text(const char *source)
{
    // Uses the "AppController" translation context.
    return QCoreApplication::translate("AppController", source);
}

QString quality(const QJsonValue &format)
{
    // Returns an empty string when the value is not an object or has no "quality".
    return format.toObject().value(QStringLiteral("quality")).toString();
}

// The first format whose quality passes `test`; -1 when none does.
int firstWhere(const QJsonArray &formats, const std::function<bool(const QString &)> &test)
{
    for (int i = 0; i < formats.size(); ++i) {
        if (test(quality(formats.at(i))))
            return i;
    }
    return -1;
}

bool isHeightLabel(const QString &q)
{
    // For example, "720p" passes, while "Audio" and "MP3" do not.
    return q.endsWith(QLatin1Char('p'));
}

// The height a label names ("1080p" -> 1080); 0 when it names none.
int labelHeight(const QString &q)
{
    // A label with no number, such as "Audio", gives 0.
    return q.left(q.size() - 1).toInt();
}

// A container extension the program accepts from the extractor: 1 to 5 lower-case letters or
// digits, so it can never carry a path or a second suffix.
bool isPlainExtension(const QString &ext)
{
    // For example, "mp4" and "webm" pass, while "tar.gz", "../x" and "MP4" fail. The pattern is
    // compiled once.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,5}$"));
    return pattern.match(ext).hasMatch();
}

// A format whose stream URLs the engine may fetch.
bool hasFetchableStreams(const QJsonObject &format)
{
    // The video URL must be fetchable. An empty audio URL is accepted, because it means a single
    // combined stream.
    const QString audio = format.value(QStringLiteral("audio_url")).toString();
    return qv::media::isFetchableStreamUrl(format.value(QStringLiteral("video_url")).toString())
        && (audio.isEmpty() || qv::media::isFetchableStreamUrl(audio));
}

// The page the extractor is given: the header page, else the original URL, when it is a video
// page; else the task's URL.
QString pageUrlOf(const DownloadTask *task)
{
    // The extractor gets the header page only if it passes the same vetting as the task's URL;
    // otherwise it gets the task's URL.
    QString page = qv::media::youtubePageUrl(task);
    if (page.isEmpty() || !qv::media::isSafeExtractorUrl(page))
        page = task->url;
    return page;
}

} // namespace

// `processes` is owned elsewhere; this class only adds and removes its own runs. Entries are keyed
// by task id.
VideoResolver::VideoResolver(DownloadEngine *engine, QHash<qint64, QProcess *> *processes, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_processes(processes)
{
}

// Picks by the requested qualities, in the answer's order. MP3 takes the first label containing
// "MP3", else the first containing "Audio". An audio download with no video quality takes the
// first "Audio". An empty quality or "Best Available" takes the first height label. A named
// quality takes an exact match, else the first height label. With no match the first format is
// used, so -1 means only an empty list. For example, with ["1080p","720p","Audio"], asking for
// "720p" gives 1 and asking for "480p" gives 0.
int VideoResolver::chooseFormat(
    const QJsonArray &formats, const QString &vq, const QString &aq, bool isVideoDownload)
{
    if (formats.isEmpty())
        return -1;
    const auto contains = [](const char *word) {
        return [word](const QString &q) { return q.contains(QLatin1String(word), Qt::CaseInsensitive); };
    };
    int found = -1;
    if (aq == QLatin1String("MP3")) {
        found = firstWhere(formats, contains("MP3"));
        if (found < 0)
            found = firstWhere(formats, contains("Audio"));
    } else if (vq.isEmpty() && !isVideoDownload) {
        found = firstWhere(formats, contains("Audio"));
    } else if (vq.isEmpty() || vq == QLatin1String("Best Available")) {
        found = firstWhere(formats, isHeightLabel);
    } else {
        found = firstWhere(formats, [&vq](const QString &q) { return q == vq; });
        if (found < 0)
            found = firstWhere(formats, isHeightLabel);
    }
    return found < 0 ? 0 : found;
}

void VideoResolver::resolve(qint64 taskId)
{
    DownloadTask *task = m_engine->task(taskId);
    if (!task)
        return;
    // The URL is vetted before anything is started or replaced.
    if (!qv::media::isSafeExtractorUrl(task->url)) {
        fail(task, text("Unsupported or invalid URL."));
        return;
    }
    const qv::media::ExtractorInvocation invocation = qv::media::findExtractorInvocation();
    if (!qv::media::isStartableProgram(invocation.program)) {
        fail(task, text("extractor not found."));
        return;
    }
    // A second resolution replaces the first silently.
    if (QProcess *older = m_processes->take(taskId)) {
        // After this disconnect, the older run's signals can no longer reach onFinished or fail
        // the task.
        older->disconnect(this);
        if (older->state() != QProcess::NotRunning)
            older->kill();
        older->deleteLater();
    }

    // The run receives the task's cookies and becomes a child of this resolver.
    QProcess *process = qv::media::startExtractor(invocation, { pageUrlOf(task) }, &task->cookies, this);
    m_processes->insert(taskId, process);
    connect(process, &QProcess::finished, this,
        [this, taskId, process](int, QProcess::ExitStatus status) { onFinished(taskId, process, status); });
    // Only a failed start is handled here, since no finished signal follows it. Any other error
    // ends in finished and is handled by onFinished.
    connect(process, &QProcess::errorOccurred, this, [this, taskId, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (m_processes->value(taskId) == process)
            m_processes->remove(taskId);
        process->deleteLater();
        DownloadTask *t = m_engine->task(taskId);
        if (t && t->status == DownloadTask::Preparing)
            fail(t, text("The extractor could not be started."));
    });
    // The timer uses the process as its context, so it is dropped once the process is deleted.
    QTimer::singleShot(m_timeoutMs, Qt::CoarseTimer, process, [this, taskId, process] {
        if (process->state() == QProcess::NotRunning)
            return;
        qWarning().noquote() << "[resolveYoutubeTask] Extractor exceeded" << m_timeoutMs / 1000
                             << "s backstop for task" << taskId << ". Killing process.";
        DownloadTask *t = m_engine->task(taskId);
        // The task fails with the time-out before the killed run reports: its report then finds
        // the task no longer waiting and leaves the time-out text in place.
        if (t && t->status == DownloadTask::Preparing)
            fail(t, text("Extraction took too long. Please try again."));
        process->kill();
    });
    process->start(QIODevice::ReadWrite);
}

void VideoResolver::onFinished(qint64 taskId, QProcess *process, QProcess::ExitStatus status)
{
    // The answer is read after deleteLater, which is safe because deletion waits for the event
    // loop.
    if (m_processes->value(taskId) == process)
        m_processes->remove(taskId);
    process->deleteLater();
    const qv::media::ExtractorAnswer answer = qv::media::readExtractorAnswer(process, status, false);
    DownloadTask *task = m_engine->task(taskId);
    // A paused, cancelled or already failed task (the time-out) is left as it is.
    if (!task || task->status != DownloadTask::Preparing)
        return;
    switch (answer.kind) {
    case qv::media::ExtractorAnswer::Crashed:
        fail(task, text("Extractor process crashed."));
        return;
    case qv::media::ExtractorAnswer::Unreadable:
        fail(task, text("Failed to parse extractor output."));
        return;
    case qv::media::ExtractorAnswer::Refused:
        fail(task, answer.error.isEmpty() ? text("Extraction failed.") : answer.error);
        return;
    case qv::media::ExtractorAnswer::Answered:
        break;
    }

    // These are the labels that retryOtherQuality recorded after a failed verification.
    const QStringList failed = task->property(qv::taskflag::kFailedFormats).toStringList();
    QJsonArray formats;
    for (const QJsonValue &value : answer.object.value(QStringLiteral("formats")).toArray()) {
        const QJsonObject format = value.toObject();
        if (failed.contains(quality(format))) {
            qDebug().noquote() << "[AppController Log] Filtering out failed format quality:"
                               << quality(format);
            continue;
        }
        if (!hasFetchableStreams(format)) {
            qWarning().noquote() << "[VideoResolver] Ignoring format" << quality(format) << "of task"
                                 << taskId << "- its stream URLs are not http or https";
            continue;
        }
        formats.append(format);
    }
    // After filtering, only an empty list can give a negative index.
    const int index = chooseFormat(formats, task->videoFormatId, task->audioFormatId, task->isVideoDownload);
    if (index < 0) {
        fail(task, text("No suitable formats found."));
        return;
    }
    applyFormat(task, answer.object, formats, formats.at(index).toObject());
}

// `formats` and `chosen` are taken by value because the MP4 swap below may replace the chosen
// format.
void VideoResolver::applyFormat(
    DownloadTask *task, const QJsonObject &answer, QJsonArray formats, QJsonObject chosen)
{
    const QString vq = task->videoFormatId;
    const QString aq = task->audioFormatId;
    QString chosenQuality = chosen.value(QStringLiteral("quality")).toString();

    if (task->property(qv::taskflag::kReextractCount).toInt() > 0 && !task->segments.isEmpty()) {
        // An empty or "Best Available" request never counts as the same format, so a re-extraction
        // for it always starts again from zero.
        const bool same = (!vq.isEmpty() && vq != QLatin1String("Best Available") && vq == chosenQuality)
            || (aq == QLatin1String("MP3")
                && chosenQuality.contains(QLatin1String("MP3"), Qt::CaseInsensitive));
        if (same) {
            // Matching the same format keeps the received segments and asks for a reprobe when the
            // task resumes.
            task->setProperty(qv::taskflag::kReprobeOnResume, true);
        } else {
            qWarning().noquote() << "[resolveYoutubeTask] Re-extract selected a different format ("
                                 << chosenQuality << "vs" << vq
                                 << ") — restarting from zero to avoid corruption.";
            task->clearSegments();
            QFile::remove(task->fullPath() + QStringLiteral(".part"));
            m_engine->removeSideFile(task->fullPath());
            if (!task->tempVideoPath.isEmpty())
                QFile::remove(task->tempVideoPath);
            if (!task->tempAudioPath.isEmpty())
                QFile::remove(task->tempAudioPath);
            task->totalBytes = 0;
            task->downloaded = 0;
        }
    }

    // MP4 is forced unless a callback is set and returns false.
    const bool forceMp4 = !m_forceMp4 || m_forceMp4();
    const QString source = task->originalUrl.isEmpty() ? task->url : task->originalUrl;
    const bool social = !source.contains(QLatin1String("youtube.com"), Qt::CaseInsensitive)
        && !source.contains(QLatin1String("youtu.be"), Qt::CaseInsensitive);
    if (forceMp4 && social) {
        const QString vc = chosen.value(QStringLiteral("video_codec")).toString();
        // A chosen non-MP4 codec is swapped for the tallest MP4-codec format that is no taller
        // than the chosen one, or the tallest of any height when the chosen label has none. For
        // example, with a chosen "1080p" vp9 and formats 1080p vp9, 720p avc1 and 480p avc1, the
        // 720p format is taken.
        if (!vc.isEmpty() && !qv::media::isMp4VideoCodec(vc)) {
            const int target = labelHeight(chosenQuality);
            int best = -1;
            int bestHeight = 0;
            for (int i = 0; i < formats.size(); ++i) {
                const QJsonObject f = formats.at(i).toObject();
                if (!qv::media::isMp4VideoCodec(f.value(QStringLiteral("video_codec")).toString()))
                    continue;
                const int h = labelHeight(quality(f));
                if (h > 0 && (target <= 0 || h <= target) && h > bestHeight) {
                    best = i;
                    bestHeight = h;
                }
            }
            if (best >= 0) {
                const QJsonObject candidate = formats.at(best).toObject();
                qDebug().noquote() << "[AppController Log] WhatsApp mode: swapping social VP9/AV1"
                                   << chosenQuality << vc << "-> H.264" << quality(candidate);
                chosen = candidate;
                chosenQuality = quality(candidate);
                if (task->isVideoDownload || !task->videoFormatId.isEmpty())
                    task->videoFormatId = chosenQuality;
            }
        }
        // Set for every non-YouTube task while MP4 is forced, whether or not a swap happened. It
        // makes mergeStreams re-encode the video to H.264.
        task->setProperty("whatsappRemux", true);
    }

    task->url = chosen.value(QStringLiteral("video_url")).toString();
    task->audioUrl = chosen.value(QStringLiteral("audio_url")).toString();
    task->audioCodec = chosen.value(QStringLiteral("audio_codec")).toString();
    const QString videoCodec = chosen.value(QStringLiteral("video_codec")).toString();
    task->setProperty(qv::taskflag::kVideoCodec, videoCodec);
    // The duration is stored only when the answer gives one; a value that is not a number becomes
    // 0.
    if (answer.contains(QStringLiteral("duration")))
        task->setProperty(qv::taskflag::kDuration, answer.value(QStringLiteral("duration")).toDouble(0));

    // The name changes only before any bytes arrive, so a resumed download keeps the file it is
    // writing. For example, "clip.mp4" with ext "webm" becomes "clip.webm".
    if (task->downloaded == 0) {
        const QFileInfo name(task->fileName);
        const QString suffix = name.suffix().toLower();
        const QString codec = videoCodec.toLower();
        QString ext = chosen.value(QStringLiteral("ext")).toString().toLower();
        if (!isPlainExtension(ext)) {
            if (!ext.isEmpty())
                qWarning().noquote() << "[VideoResolver] Ignoring the extension the extractor named for task"
                                     << task->id << "- not a plain extension";
            ext.clear();
        }
        // A codec such as "vp9" or "av01" forces WebM only when MP4 is not forced. An unusable or
        // empty extension leaves the name as it is.
        const bool vpx = codec.contains(QLatin1String("vp")) || codec.contains(QLatin1String("av01"))
            || codec.contains(QLatin1String("av1"));
        if (!forceMp4 && vpx)
            ext = QStringLiteral("webm");
        if (!ext.isEmpty() && ext != suffix)
            task->fileName = DownloadTask::sanitizeFilename(name.completeBaseName() + QLatin1Char('.') + ext);
    }
    // Whatever the answer said, the name stays a plain name inside the save folder.
    task->fileName = DownloadTask::sanitizeFilename(task->fileName);

    // A separate audio URL means two streams and a merge at the end.
    task->isVideoDownload = !task->audioUrl.isEmpty();
    // The temporary paths are built from the final name after any renaming above.
    task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
    task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
    if (task->isVideoDownload && !chosenQuality.isEmpty())
        task->videoFormatId = chosenQuality;

    // The task is saved and announced as Queued before resumeTask starts it.
    task->status = DownloadTask::Queued;
    task->setProperty(qv::taskflag::kResolved, true);
    if (Database *db = m_engine->database())
        db->saveTask(task);
    const qint64 id = task->id;
    emit taskChanged(id);
    m_engine->resumeTask(id);
}

void VideoResolver::fail(DownloadTask *task, const QString &error)
{
    // The id is copied first because the task may be gone by the time taskChanged is emitted.
    const qint64 id = task->id;
    qWarning().noquote() << "[VideoResolver] Task" << id << "not resolved —" << error;
    task->status = DownloadTask::Failed;
    task->errorText = error;
    if (Database *db = m_engine->database())
        db->saveTask(task);
    // Whoever hears of the failure may let the task go at once.
    m_engine->reportFailure(task, error);
    emit taskChanged(id);
}
