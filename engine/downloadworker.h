#pragma once

#include "engine/curlhandles.h"
#include "engine/filesync.h"
#include "engine/forwardedheaders.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QMutex;

// One byte-range transfer of one segment of an HTTP task. Built on the GUI thread, run by the
// transfer thread (setupCurl, the libcurl callbacks, onFinished), deleted on the GUI thread once
// its end was reported. It writes what it receives at its own offset of the task's shared file,
// shares the receive limits with the other live transfers, has its bytes made durable about once
// a second (by its own sync of the file or by another transfer's), and reports progress, a full
// disk and what its transfer ended with; it decides nothing about retries.
class DownloadWorker : public QObject
{
    Q_OBJECT
public:
    // `start` is the absolute offset of the first byte to fetch (segment start plus bytes already
    // done), `end` the segment's last byte, inclusive (0 or less: to the end of the stream), and
    // `baseBytes` the bytes of the segment done before this transfer.
    DownloadWorker(qint64 taskId, int segmentIndex, const QString &url, const QString &filePath, qint64 start,
        qint64 end, const QString &cookies, const QString &headersJson, std::atomic<qint64> *globalLimit,
        std::atomic<int> *activeWorkers, std::atomic<qint64> *taskLimit, QObject *parent, qint64 baseBytes,
        QMutex *fileMutex);
    ~DownloadWorker() override;

    // Transfer thread. `programTransfers`, when given, counts every transfer running in the
    // program; the global limit is shared among all of them (else among this task's workers).
    void setupCurl(CURLSH *share, const int *programTransfers = nullptr);
    CURL *easyHandle() const { return m_easy.get(); }
    static size_t writeCallback(char *data, size_t size, size_t nmemb, void *worker);
    static int progressCallback(void *worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void durableCheckpoint(bool atEnd = false);
    void onFinished(bool success, const QString &error);
    // A speed limit that needs another receive buffer ends the current request through the
    // progress callback (libcurl reports it as aborted); the transfer thread then continues the
    // transfer under a new handle that asks for the rest from the current offset. Keeps the
    // file, the buffered bytes and the counts; false when no new handle could be set up.
    bool restartWanted() const { return m_restartWanted; }
    bool restartTransfer(CURLSH *share);

    // GUI thread; take effect at the next progress callback.
    void requestStop();
    void requestPause();
    bool stopOrPauseRequested() const { return m_stopRequested.load() || m_pauseRequested.load(); }

    // The validator (strong ETag or Last-Modified) of the version whose bytes the file already
    // holds. Ranged requests carry it as If-Range, so a server whose file changed answers with the
    // whole new file (200) instead of a range of it, and two versions are never mixed.
    void setValidator(const QString &validator) { m_validator = validator; }

    // The URL the user or the browser gave for the download: the forwarded cookie and headers go
    // only to its origin, whatever URL this transfer fetches. Empty: the origin of `url`.
    void setOriginUrl(const QString &originUrl) { m_originUrl = originUrl; }

    // The size of the stream this transfer belongs to, as planned (-1: unknown). Before a byte of
    // an answer is written, the answer must be about this size and validator, and a partial one
    // must say it holds exactly where the request starts.
    void setPlannedSize(qint64 bytes) { m_plannedSize = bytes; }

    // Why the transfer refused the server's answer, if it did (read once the transfer ended): it
    // claimed bytes other than those asked for (a retry may get the right ones), or it is about a
    // file other than the planned one.
    enum class Refusal { None, Misplaced, SourceChanged };
    Refusal refusal() const { return m_refusal; }
    QString refusalText() const { return m_refusalText; }

    // Transfer thread, before onFinished: how libcurl ended the transfer.
    void setTransferResult(CURLcode result) { m_result = result; }
    // Why no retry of this transfer can succeed (a link that is not http or https, a malformed
    // address, a redirect loop, an untrusted certificate); empty otherwise. Read once it ended.
    QString permanentFailure() const { return m_permanentFailure; }

    // Seconds below the low-speed floor after which libcurl gives up on a transfer; tests shorten it.
    void setStallTimeout(int seconds) { m_stallTimeoutSec = seconds; }

    // The receive limit of one transfer: the global limit shared by `globalSharers` transfers and the
    // task's limit shared by its `taskWorkers`, whichever is smaller; never 0 unless both are
    // unlimited (0).
    static qint64 perWorkerLimit(qint64 globalLimit, int globalSharers, qint64 taskLimit, int taskWorkers);

    qint64 taskId() const { return m_taskId; }
    int segmentIndex() const { return m_segmentIndex; }
    qint64 baseBytes() const { return m_baseBytes; }
    // Read once the transfer ended.
    bool reachedEnd() const { return m_reachedEnd; }
    bool rangeNotHonored() const { return m_rangeNotHonored; }
    qint64 contentLength() const { return m_contentLength; }
    int responseCode() const { return m_responseCode; }
    // True when received bytes of this transfer are not known to be in the file (the last write
    // or checkpoint failed); its reports then count only the durable bytes.
    bool dataNotOnDisk() const { return m_diskBehind; }
    // Read from any thread while the transfer runs.
    qint64 durableBytes() const { return m_writer.durable.load(); }
    // The receive limit the transfer currently paces itself to (bytes/s, 0: none).
    qint64 appliedRecvLimit() const { return m_appliedRecvLimit; }

signals:
    void progress(qlonglong taskId, int segmentIndex, qlonglong bytesDownloaded, double instantBps);
    void diskFull(qlonglong taskId);

private:
    qint64 currentLimit() const;
    static long bufferSizeFor(qint64 perWorker);
    bool startRequest(CURLSH *share, qint64 firstLimit);
    void applyRecvLimit(qint64 perWorker);
    bool bufferMisfits(qint64 perWorker) const;
    bool canRestart() const;
    void refillAllowance(qint64 now);
    bool flushBuffer();
    bool writeBlock(qint64 position, const char *data, qint64 size);
    void noteWritten();
    bool takeSyncOutcome();
    bool hasBytesNotDurable() const;
    qint64 reportedBytes() const;
    bool acceptAnswer();
    bool refuse(Refusal kind, const QString &why);

    const qint64 m_taskId;
    const int m_segmentIndex;
    const QString m_url;
    const QString m_filePath;
    qint64 m_start; // first byte of the current request
    const qint64 m_transferStart; // first byte of the first request
    const qint64 m_end;
    const QString m_cookies;
    const QString m_headersJson;
    QString m_validator;
    QString m_originUrl;
    qint64 m_plannedSize = -1;
    std::atomic<qint64> *const m_globalLimit;
    std::atomic<int> *const m_activeWorkers;
    std::atomic<qint64> *const m_taskLimit;
    const qint64 m_baseBytes;
    QMutex *const m_fileMutex;
    const int *m_programTransfers = nullptr;

    // The header lines must outlive the easy handle that points at them: declared first, freed last.
    ForwardedHeadersPtr m_headerList;
    CurlEasyPtr m_easy;
    QFile m_dataFile;
    std::shared_ptr<FileSyncState> m_sync; // shared with the other transfers of the same file
    FileSyncState::Writer m_writer; // this transfer's written and durable bytes of its segment
    bool m_syncAttached = false;

    qint64 m_offset; // file offset just past the last received byte
    qint64 m_writebackFrom; // start of the written bytes whose write-back was not started yet
    qint64 m_bytesThisRun = 0; // received by this transfer, buffered or written
    qint64 m_bytesAtLastProgress = 0;
    qint64 m_lastProgressMs = 0;
    qint64 m_appliedRecvLimit = -1;
    double m_allowance = 0; // bytes the limit allows now; negative after a buffer over it
    qint64 m_allowanceAtMs = 0;
    bool m_heldBack = false; // libcurl holds data back for the limit (the write callback paused it)
    bool m_restartWanted = false;
    long m_bufferSize = 0;
    long m_appliedLowSpeedLimit = -1;
    long m_appliedLowSpeedTime = -1;
    int m_stallTimeoutSec = 30;
    // Received bytes not written yet, [offset - m_buffered, offset). Allocated once with room for
    // one block, so the transfer thread neither allocates nor faults in fresh pages per block.
    std::unique_ptr<char[]> m_writeBuffer;
    qint64 m_buffered = 0;
    bool m_reachedEnd = false;
    std::atomic<int> m_stopRequested { 0 };
    std::atomic<int> m_pauseRequested { 0 };
    bool m_statusChecked = false;
    bool m_rangeNotHonored = false;
    qint64 m_answerLast = -1; // last byte the accepted answer holds, inclusive; -1: to its end
    Refusal m_refusal = Refusal::None;
    QString m_refusalText;
    CURLcode m_result = CURLE_OK;
    QString m_permanentFailure;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    bool m_diskBehind = false;
    bool m_diskFullReported = false;
    qint64 m_contentLength = -1;
    int m_responseCode = 0;
    qint64 m_lastCheckpointMs = 0;
    qint64 m_bytesAtLastCheckpoint = 0;
};
