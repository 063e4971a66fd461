#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// One download: a plain HTTP(S) file, a video-site download with separate streams, or a
// torrent. Fields are public on purpose: the engine, the store and the controller work on
// them directly, and per-task flags that only a few paths need travel as dynamic properties.
class DownloadTask : public QObject
{
    Q_OBJECT
public:
    enum Status {
        Queued = 0,
        Preparing = 1,
        Downloading = 2,
        Paused = 3,
        Reconnecting = 4,
        Resuming = 5,
        Merging = 6,
        Completed = 7,
        Failed = 8,
        Cancelled = 9
    };
    Q_ENUM(Status)

    // One byte range of an HTTP task; `end` is inclusive, 0 or less means open-ended.
    struct Segment
    {
        qint64 start = 0;
        qint64 end = 0;
        qint64 downloaded = 0;
        bool isAudio = false;
        int retryCount = 0;
        qint64 downloadedAtLastRetry = 0;

        // An open-ended range is never complete by its byte count; its transfer's end decides.
        bool isComplete() const { return end >= 1 && downloaded > end - start; }
    };

    explicit DownloadTask(QObject *parent = nullptr);
    ~DownloadTask() override;

    QString fullPath() const;
    QString statusString() const;

    // Deletes the owned segments and empties the list.
    void clearSegments();

    static bool isActiveStatus(int status);

    static QString humanSize(qint64 bytes);
    static QString humanSpeed(double bytesPerSecond);
    static QString humanEta(qint64 seconds);
    static QString sanitizeFilename(const QString &name);
    // A name a server or a link proposes: sanitised, and never one that ends like a download's
    // partial data or side file (".part", ".part.meta"); such a suffix is taken off.
    static QString sanitizeServerFilename(const QString &name);
    // The names that clash with a download called `fileName` in the same folder: its own name, its
    // partial data and side file, and the names whose partial data or side file it would be.
    static QStringList namesSharingFiles(const QString &fileName);
    // `fileName` numbered to move it out of the way of another: "base (n).ext", with the base cut
    // so the whole stays within the length limit of a name.
    static QString numberedFilename(const QString &fileName, qint64 n);

    qint64 id = 0;
    QString url;
    QString originalUrl;
    QString fileName;
    QString savePath;
    QString cookies;
    QString headersJson;
    QString audioUrl;
    QString audioCodec;
    bool isVideoDownload = false;
    QString tempVideoPath;
    QString tempAudioPath;
    qint64 queueId = 0;
    int queueOrder = 0;
    QString videoFormatId;
    QString audioFormatId;
    QString playlistId;
    QString playlistName;
    qint64 totalBytes = 0;
    qint64 downloaded = 0;
    bool supportsRanges = true;
    QString httpValidator;
    double speed = 0;
    qint64 etaSeconds = -1;
    int status = Queued;
    QString errorText;
    int mergeProgress = -1;
    bool isTorrent = false;
    bool transient = false;
    int seeders = 0;
    int leechers = 0;
    double uploadSpeed = 0;
    qint64 uploadedBytes = 0;
    QString resumeData;
    bool isQueueBackground = false;
    bool sequentialDownload = false;
    std::atomic<qint64> speedLimitBps { 0 };
    std::atomic<int> activeWorkers { 0 };
    QDateTime createdAt;
    QDateTime completedAt;
    QList<Segment *> segments;
    QMutex fileMutex;

private:
    Q_DISABLE_COPY(DownloadTask)
};
