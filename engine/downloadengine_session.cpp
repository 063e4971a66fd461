// The resume side file: how a download is cut into byte ranges and how far each range is on
// disk, kept next to the partial data so a download continues after a pause, crash or restart.

#include "downloadengine.h"

#include "downloadworker.h"

#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Writes and reads the JSON side file, named after the download's final path plus .part.meta,
// which holds the task's stream settings and its segment list with each segment's progress.
// saveSessionMeta records progress capped at what live workers have made durable, either through
// the background writer or at once. loadSessionMeta rebuilds the task's segments from that file.
// It rejects files of another task or with stream paths that are not the task's own, and clamps
// progress to what the data files really hold. Numbers are read through toInt64, so missing or
// malformed values become bounded integers.
const QString kMetaSuffix = QStringLiteral(".part.meta");

// Reads a JSON value as a 64-bit integer. Whole values are taken directly and other doubles are
// truncated toward zero; values at or beyond ±9.2e18 are clamped, and anything non-numeric or
// non-finite becomes 0.
qint64 toInt64(const QJsonValue &v)
{
    // The sentinel is the lowest qint64, so a stored value equal to it falls through to the double
    // path and comes back as the lowest value plus one.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 whole = v.toInteger(kNotWhole);
    if (whole != kNotWhole)
        return whole;
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return 0;
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min() + 1;
    return static_cast<qint64>(d);
}

// A stream path read back from a side file is only trusted when it is one of the names this
// program gives a task's stream files: the final path with a stream suffix, in its folder.
// Anything else could point the download's writes, truncation and clean-up at an unrelated file.
bool isOwnStreamPath(const DownloadTask *task, const QString &path)
{
    // An empty path means the stream has no file, and it is accepted.
    if (path.isEmpty())
        return true;
    static const char *const kStreamSuffixes[] = { ".video", ".audio", ".tmp_audio" };
    const QString base = QDir::cleanPath(task->fullPath());
    // Cleaning both sides makes a stored /d/x/../a.mp4.video match a download at /d/a.mp4.
    const QString cleaned = QDir::cleanPath(path);
    for (const char *suffix : kStreamSuffixes) {
        if (cleaned == base + QLatin1String(suffix))
            return true;
    }
    return false;
}

} // namespace

void DownloadEngine::saveSessionMeta(DownloadTask *task, bool inBackground)
{
    if (!task)
        return;

    // Progress a live worker has counted but not yet made durable is never recorded.
    QHash<int, qint64> durable;
    // Segments without a live worker are written with their in-memory count unchanged.
    for (DownloadWorker *w : peek(task->id).workers)
        durable.insert(w->segmentIndex(), w->durableBytes());

    QJsonArray segments;
    for (int i = 0; i < task->segments.size(); ++i) {
        const DownloadTask::Segment *seg = task->segments.at(i);
        qint64 done = seg->downloaded;
        if (durable.contains(i))
            done = qMin(done, durable.value(i));
        segments.append(QJsonObject {
            { QStringLiteral("start"), seg->start },
            { QStringLiteral("end"), seg->end },
            { QStringLiteral("downloaded"), qMax<qint64>(0, done) },
            { QStringLiteral("isAudio"), seg->isAudio },
            { QStringLiteral("retryCount"), seg->retryCount },
        });
    }

    const QJsonObject root {
        { QStringLiteral("id"), task->id },
        { QStringLiteral("totalBytes"), task->totalBytes },
        { QStringLiteral("isTorrent"), task->isTorrent },
        { QStringLiteral("supportsRanges"), task->supportsRanges },
        { QStringLiteral("isVideoDownload"), task->isVideoDownload },
        { QStringLiteral("audioUrl"), task->audioUrl },
        { QStringLiteral("audioCodec"), task->audioCodec },
        { QStringLiteral("tempVideoPath"), task->tempVideoPath },
        { QStringLiteral("tempAudioPath"), task->tempAudioPath },
        { QStringLiteral("httpValidator"), task->httpValidator },
        { QStringLiteral("videoCodec"), task->property(qv::taskflag::kVideoCodec).toString() },
        { QStringLiteral("segments"), segments },
    };

    const QString path = task->fullPath() + kMetaSuffix;
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (inBackground)
        m_sideFiles->post(path, bytes);
    else
        m_sideFiles->writeNow(path, bytes);
}

void DownloadEngine::removeSideFile(const QString &fullPath)
{
    const QString path = fullPath + kMetaSuffix;
    m_sideFiles->forget(path);
    QFile::remove(path);
}

// Rebuilds the task from its side file. It returns false, with the task untouched, when the file
// is missing, unreadable, not a JSON object, written for another id, or names stream files that
// are not the task's own.
bool DownloadEngine::loadSessionMeta(DownloadTask *task)
{
    if (!task)
        return false;
    m_sideFiles->settle(task->fullPath() + kMetaSuffix);
    QFile file(task->fullPath() + kMetaSuffix);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();

    // A side file of another task (a name reused after the first download was removed) must
    // not decide how this one resumes.
    if (root.contains(QStringLiteral("id")) && toInt64(root.value(QStringLiteral("id"))) != task->id) {
        qWarning().noquote() << "[DownloadEngine] task" << task->id << "ignores a side file written for task"
                             << toInt64(root.value(QStringLiteral("id")));
        return false;
    }
    const QString videoPath = root.value(QStringLiteral("tempVideoPath")).toString();
    const QString audioPath = root.value(QStringLiteral("tempAudioPath")).toString();
    if (!isOwnStreamPath(task, videoPath) || !isOwnStreamPath(task, audioPath)) {
        qWarning().noquote() << "[DownloadEngine] task" << task->id
                             << "ignores a side file whose stream files lie outside the download";
        return false;
    }

    task->totalBytes = toInt64(root.value(QStringLiteral("totalBytes")));
    task->isTorrent = root.value(QStringLiteral("isTorrent")).toBool();
    task->supportsRanges = root.value(QStringLiteral("supportsRanges")).toBool();
    task->isVideoDownload = root.value(QStringLiteral("isVideoDownload")).toBool();
    task->audioUrl = root.value(QStringLiteral("audioUrl")).toString();
    task->audioCodec = root.value(QStringLiteral("audioCodec")).toString();
    task->tempVideoPath = videoPath;
    task->tempAudioPath = audioPath;
    task->httpValidator = root.value(QStringLiteral("httpValidator")).toString();
    task->setProperty(qv::taskflag::kVideoCodec, root.value(QStringLiteral("videoCodec")).toString());

    task->clearSegments();
    // Each data file's size is read once and shared by all the segments writing into it.
    QHash<QString, qint64> sizeOnDisk;
    const QJsonArray segments = root.value(QStringLiteral("segments")).toArray();
    for (int i = 0; i < segments.size(); ++i) {
        const QJsonObject o = segments.at(i).toObject();
        auto *seg = new DownloadTask::Segment;
        seg->start = toInt64(o.value(QStringLiteral("start")));
        seg->end = toInt64(o.value(QStringLiteral("end")));
        const qint64 raw = toInt64(o.value(QStringLiteral("downloaded")));
        seg->isAudio = o.value(QStringLiteral("isAudio")).toBool();
        seg->retryCount = int(toInt64(o.value(QStringLiteral("retryCount"))));

        const QString dataFile = seg->isAudio ? task->tempAudioPath
            : task->isVideoDownload           ? task->tempVideoPath
                                              : task->fullPath() + QStringLiteral(".part");
        auto it = sizeOnDisk.find(dataFile);
        if (it == sizeOnDisk.end())
            it = sizeOnDisk.insert(dataFile, QFileInfo::exists(dataFile) ? QFileInfo(dataFile).size() : 0);
        // extent is how much of the file lies at or past the segment's start, so recorded progress
        // beyond it cannot be on disk. Example: a 3000-byte .part, a segment starting at 2000 and
        // 1500 recorded give extent 1000, so progress becomes 1000. A missing file gives 0 for
        // every segment in it.
        const qint64 extent = qMax<qint64>(0, it.value() - seg->start);
        qint64 progress = qMax<qint64>(0, raw);
        if (extent < progress) {
            qWarning().noquote() << "[DownloadEngine] PL-B: task" << task->id << "segment" << i
                                 << "recorded offset" << progress << "exceeds on-disk extent" << extent
                                 << "- clamping.";
            progress = extent;
        }
        seg->downloaded = progress;
        task->segments.append(seg);
    }
    // The task's total is recomputed from the clamped counts, not read from the file.
    qint64 sum = 0;
    for (const DownloadTask::Segment *seg : std::as_const(task->segments))
        sum += seg->downloaded;
    task->downloaded = sum;
    return true;
}
