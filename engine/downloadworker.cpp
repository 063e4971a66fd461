#include "downloadworker.h"

#include "engine/transferfailure.h"
#include "engine/transferoptions.h"
#include "platform/storage.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr qint64 kFlushBytes = 131072; // received data is written in blocks of at least this
constexpr qint64 kCheckpointBytes = 8388608; // force to disk at least every 8 MiB...
constexpr qint64 kCheckpointMs = 1000; // ...and every second
constexpr qint64 kProgressMs = 250;
constexpr qint64 kDiskFullBelow = 1048576;
constexpr long kConnectTimeoutSec = 15;
constexpr long kLowSpeedFloor = 1024; // bytes/s below which a transfer counts as stalled
constexpr long kUnlimitedBufferSize = 512 * 1024;
constexpr long kMinBufferSize = 1024;
// Under a receive limit a transfer takes in at most one receive buffer beyond its allowance and
// then waits for it, so capped transfers get a buffer of about a tenth of a second of their share.
constexpr qint64 kCappedBuffersPerSecond = 10;
// A transfer whose buffer is off by this factor from the one its limit calls for is asked again
// from where it stands, with a fitting buffer, when its server allows that.
constexpr long kBufferMisfit = 4;
// Allowance a capped transfer may save up while its server is slower than the limit.
constexpr double kAllowanceSeconds = 0.25;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char *const kMoreThanAnnounced = "The server sent more bytes than its Content-Range announced";

// The value of the last response's header `name`, trimmed; empty when it has none.
QByteArray responseHeader(CURL *h, const char *name)
{
    curl_header *found = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK || !found || !found->value)
        return {};
    return QByteArray(found->value).trimmed();
}

// "bytes first-last/total" with total a number or "*" (-1); false for anything else.
bool parseContentRange(const QByteArray &value, qint64 *first, qint64 *last, qint64 *total)
{
    if (!value.toLower().startsWith("bytes "))
        return false;
    const QByteArray spec = value.mid(6).trimmed();
    const int dash = spec.indexOf('-');
    const int slash = spec.indexOf('/');
    if (dash <= 0 || slash <= dash + 1)
        return false;
    bool okFirst = false;
    bool okLast = false;
    *first = spec.left(dash).toLongLong(&okFirst);
    *last = spec.mid(dash + 1, slash - dash - 1).toLongLong(&okLast);
    const QByteArray totalText = spec.mid(slash + 1);
    bool okTotal = true;
    *total = totalText == "*" ? -1 : totalText.toLongLong(&okTotal);
    return okFirst && okLast && okTotal && *first >= 0 && *last >= *first && (*total < 0 || *last < *total);
}

// True when an answer's validators name another version than `plan` (the strong ETag, else the
// Last-Modified date, that the download started with). Like is compared with like: a date plan
// with the answer's date, a tag with its strong tag; an answer without that kind says nothing.
bool answerIsAnotherVersion(const QString &plan, const QByteArray &etag, const QByteArray &lastModified)
{
    if (plan.isEmpty())
        return false;
    const QString strong = etag.startsWith("W/") ? QString() : QString::fromUtf8(etag);
    const QString date = QString::fromUtf8(lastModified);
    if (plan == strong || plan == date)
        return false;
    if (plan.endsWith(QLatin1String(" GMT")))
        return !date.isEmpty();
    return !strong.isEmpty();
}

} // namespace

DownloadWorker::DownloadWorker(qint64 taskId, int segmentIndex, const QString &url, const QString &filePath,
    qint64 start, qint64 end, const QString &cookies, const QString &headersJson,
    std::atomic<qint64> *globalLimit, std::atomic<int> *activeWorkers, std::atomic<qint64> *taskLimit,
    QObject *parent, qint64 baseBytes, QMutex *fileMutex)
    : QObject(parent)
    , m_taskId(taskId)
    , m_segmentIndex(segmentIndex)
    , m_url(url)
    , m_filePath(filePath)
    , m_start(start)
    , m_transferStart(start)
    , m_end(end)
    , m_cookies(cookies)
    , m_headersJson(headersJson)
    , m_globalLimit(globalLimit)
    , m_activeWorkers(activeWorkers)
    , m_taskLimit(taskLimit)
    , m_baseBytes(baseBytes)
    , m_fileMutex(fileMutex)
    , m_writer(baseBytes)
    , m_offset(start)
    , m_writebackFrom(start)
{
}

DownloadWorker::~DownloadWorker()
{
    // A worker whose transfer never finished must not stay among the file's writers.
    if (m_syncAttached)
        m_sync->detach(&m_writer);
}

qint64 DownloadWorker::perWorkerLimit(
    qint64 globalLimit, int globalSharers, qint64 taskLimit, int taskWorkers)
{
    const qint64 globalShare
        = globalLimit > 0 ? std::max<qint64>(1, globalLimit / std::max(1, globalSharers)) : 0;
    const qint64 taskShare = taskLimit > 0 ? std::max<qint64>(1, taskLimit / std::max(1, taskWorkers)) : 0;
    if (globalShare > 0 && taskShare > 0)
        return std::min(globalShare, taskShare);
    return globalShare > 0 ? globalShare : taskShare;
}

qint64 DownloadWorker::currentLimit() const
{
    const int taskWorkers = m_activeWorkers ? m_activeWorkers->load() : 1;
    const int globalSharers = m_programTransfers ? *m_programTransfers : taskWorkers;
    return perWorkerLimit(m_globalLimit ? m_globalLimit->load() : 0, globalSharers,
        m_taskLimit ? m_taskLimit->load() : 0, taskWorkers);
}

long DownloadWorker::bufferSizeFor(qint64 perWorker)
{
    // A large receive buffer is what makes unlimited transfers fast; a capped one needs a small
    // buffer, or the cap turns into long bursts and pauses.
    return perWorker > 0
        ? long(std::clamp<qint64>(perWorker / kCappedBuffersPerSecond, kMinBufferSize, kUnlimitedBufferSize))
        : kUnlimitedBufferSize;
}

// Sets the receive limit the transfer paces itself to, and a stall check that the limit's own
// pauses cannot trip: the floor never exceeds half the limit, and the allowed time covers the
// longest pause, the one that follows a whole receive buffer over the allowance. The limit is
// kept by the transfer itself rather than by libcurl's receive cap, which computes its pauses
// from every byte since the transfer began: a cap set on a transfer that ran unlimited would
// stop it for hours.
void DownloadWorker::applyRecvLimit(qint64 perWorker)
{
    if (perWorker != m_appliedRecvLimit) {
        m_appliedRecvLimit = perWorker;
        m_allowance = 0;
        m_allowanceAtMs = nowMs();
    }
    long floor = kLowSpeedFloor;
    long seconds = m_stallTimeoutSec;
    if (perWorker > 0) {
        floor = long(std::clamp<qint64>(perWorker / 2, 1, kLowSpeedFloor));
        seconds += long((m_bufferSize + perWorker - 1) / perWorker);
    }
    if (floor != m_appliedLowSpeedLimit || seconds != m_appliedLowSpeedTime) {
        curl_easy_setopt(m_easy.get(), CURLOPT_LOW_SPEED_LIMIT, floor);
        curl_easy_setopt(m_easy.get(), CURLOPT_LOW_SPEED_TIME, seconds);
        m_appliedLowSpeedLimit = floor;
        m_appliedLowSpeedTime = seconds;
    }
}

void DownloadWorker::setupCurl(CURLSH *share, const int *programTransfers)
{
    m_programTransfers = programTransfers;
    m_dataFile.setFileName(m_filePath);
    // Written through its descriptor at explicit offsets, so Qt's own buffering stays out of the way.
    m_sync = FileSyncState::forPath(m_filePath);
    if (!m_dataFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        qWarning().noquote() << "[DownloadWorker] Cannot open file:" << m_dataFile.errorString();
        return;
    }
    if (!m_writeBuffer)
        m_writeBuffer.reset(new char[kFlushBytes]);
    // The first cap comes from the global limit alone; the first progress callback applies the
    // task's limit too.
    const qint64 globalLimit = m_globalLimit ? m_globalLimit->load() : 0;
    const int taskWorkers = m_activeWorkers ? m_activeWorkers->load() : 1;
    const qint64 seed = globalLimit > 0
        ? perWorkerLimit(globalLimit, m_programTransfers ? *m_programTransfers : taskWorkers, 0, 0)
        : 0;
    if (!startRequest(share, seed)) {
        m_dataFile.close();
        return;
    }
    m_sync->attach(&m_writer);
    m_syncAttached = true;
    m_lastProgressMs = nowMs();
}

bool DownloadWorker::startRequest(CURLSH *share, qint64 firstLimit)
{
    m_easy.reset(curl_easy_init());
    if (!m_easy)
        return false;
    CURL *h = m_easy.get();
    if (share)
        curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    qv::transfer::applyCommonOptions(h, m_url.toUtf8().constData());
    if (m_end > 0)
        curl_easy_setopt(h, CURLOPT_RANGE,
            QByteArray(QByteArray::number(m_start) + '-' + QByteArray::number(m_end)).constData());
    else if (m_start >= 1)
        curl_easy_setopt(h, CURLOPT_RANGE, QByteArray(QByteArray::number(m_start) + '-').constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &DownloadWorker::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &DownloadWorker::progressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    QStringList extra;
    if ((m_end > 0 || m_start >= 1) && !m_validator.isEmpty())
        extra << QStringLiteral("If-Range: ") + m_validator;
    m_headerList = applyForwardedHeaders(h, m_cookies, m_headersJson, m_originUrl, extra);

    m_bufferSize = bufferSizeFor(currentLimit());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, m_bufferSize);
    // The new handle has none of the settings applied to an earlier one.
    m_appliedRecvLimit = -1;
    m_appliedLowSpeedLimit = -1;
    m_appliedLowSpeedTime = -1;
    applyRecvLimit(firstLimit);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    return true;
}

bool DownloadWorker::restartTransfer(CURLSH *share)
{
    qDebug().noquote() << "[DownloadWorker] task" << m_taskId << "seg" << m_segmentIndex
                       << "asks again from offset" << m_offset << "with a receive buffer for its new limit";
    m_restartWanted = false;
    m_heldBack = false;
    m_easy.reset(); // before the header lines it points at
    m_headerList.reset();
    m_start = m_offset;
    // The next answer is checked on its own.
    m_statusChecked = false;
    m_answerLast = -1;
    return startRequest(share, currentLimit());
}

// A new request from the current offset is only asked of a server that answered this one with
// a range, or when this one has brought nothing yet (then it is simply asked again); never once
// the answer is complete, when there is nothing left to ask for.
bool DownloadWorker::canRestart() const
{
    if (m_offset == m_start)
        return true;
    if (m_end > 0 && m_offset > m_end)
        return false;
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && m_offset - m_start >= length)
        return false;
    long code = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
    return code == 206;
}

bool DownloadWorker::bufferMisfits(qint64 perWorker) const
{
    const long wanted = bufferSizeFor(perWorker);
    return wanted >= kBufferMisfit * m_bufferSize || kBufferMisfit * wanted <= m_bufferSize;
}

void DownloadWorker::refillAllowance(qint64 now)
{
    if (now <= m_allowanceAtMs)
        return;
    const double limit = double(m_appliedRecvLimit);
    m_allowance
        = std::min(m_allowance + limit * double(now - m_allowanceAtMs) / 1000.0, limit * kAllowanceSeconds);
    m_allowanceAtMs = now;
}

int DownloadWorker::progressCallback(void *worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *w = static_cast<DownloadWorker *>(worker);
    const qint64 now = nowMs();
    // A connection that receives nothing for a while still has its last bytes made durable.
    if (w->m_dataFile.isOpen() && now - w->m_lastCheckpointMs >= kCheckpointMs && w->hasBytesNotDurable())
        w->durableCheckpoint();
    if (w->m_easy) {
        const qint64 limit = w->currentLimit();
        w->applyRecvLimit(limit);
        if (!w->m_restartWanted && w->bufferMisfits(limit) && w->canRestart())
            w->m_restartWanted = true;
        // Bytes held back by the limit go in once the allowance has grown back, at once when
        // the limit was lifted. libcurl hands them over from within this call.
        if (w->m_heldBack && !w->m_restartWanted) {
            w->refillAllowance(now);
            if (limit <= 0 || w->m_allowance >= 0) {
                w->m_heldBack = false;
                curl_easy_pause(w->m_easy.get(), CURLPAUSE_CONT);
            }
        }
    }
    if (w->m_stopRequested.load(std::memory_order_relaxed))
        return 1;
    if (w->m_pauseRequested.load(std::memory_order_relaxed))
        return 2;
    // Ends this request; the transfer thread starts the next one at once (restartTransfer).
    if (w->m_restartWanted)
        return 1;
    return 0;
}

size_t DownloadWorker::writeCallback(char *data, size_t size, size_t nmemb, void *worker)
{
    auto *w = static_cast<DownloadWorker *>(worker);
    if (!w->m_dataFile.isOpen())
        return 0;
    if (!w->m_statusChecked) {
        w->m_statusChecked = true;
        if (!w->acceptAnswer())
            return 0;
    }
    // Bytes past the segment's end are never written, nor bytes past what a partial answer said
    // it holds.
    const qint64 last = w->m_answerLast >= 0 ? w->m_answerLast : (w->m_end > 0 ? w->m_end : -1);
    const qint64 received = qint64(size * nmemb);
    qint64 n = received;
    if (last >= 0) {
        const qint64 remaining = last + 1 - w->m_offset;
        if (remaining <= 0) {
            if (last == w->m_end)
                w->m_reachedEnd = true;
            else
                w->refuse(Refusal::Misplaced, QLatin1String(kMoreThanAnnounced));
            return 0;
        }
        n = std::min(n, remaining);
    }
    const qint64 now = nowMs();
    // Under a receive limit, data beyond the transfer's allowance waits in libcurl (which stops
    // reading the connection meanwhile) until the progress callback lets it in.
    if (w->m_appliedRecvLimit > 0) {
        w->refillAllowance(now);
        if (w->m_allowance < 0) {
            w->m_heldBack = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        w->m_allowance -= double(n);
    }
    if (n >= kFlushBytes) {
        // A whole block or more (plain HTTP with a large receive buffer) goes to the file straight
        // from libcurl's buffer, after what is buffered before it. Bytes that did not reach the
        // file are not counted as received, so the reports and a retry start before them.
        if (!w->flushBuffer() || !w->writeBlock(w->m_offset, data, n))
            return 0;
        w->m_offset += n;
        w->m_bytesThisRun += n;
        w->noteWritten();
    } else {
        // Smaller deliveries (a TLS record is at most 16 KiB) are gathered into blocks, which
        // keeps the system calls per byte low.
        if (w->m_buffered + n > kFlushBytes && !w->flushBuffer())
            return 0;
        std::memcpy(w->m_writeBuffer.get() + w->m_buffered, data, size_t(n));
        w->m_buffered += n;
        w->m_offset += n;
        w->m_bytesThisRun += n;
    }

    const bool segmentDone = w->m_end > 0 && w->m_offset > w->m_end;
    if ((segmentDone || w->m_buffered >= kFlushBytes) && !w->flushBuffer())
        return 0;

    if (now - w->m_lastProgressMs >= kProgressMs) {
        // Slow connections hand their bytes to the file at this cadence too, so the file's next
        // sync covers what they received until a quarter of a second before it.
        if (!w->flushBuffer())
            return 0;
        // A background sync of the file that ended makes its bytes count as durable now.
        w->m_sync->collect(false);
        const double bps = double(w->m_bytesThisRun - w->m_bytesAtLastProgress) * 1000.0
            / double(now - w->m_lastProgressMs);
        emit w->progress(w->m_taskId, w->m_segmentIndex, w->reportedBytes(), bps);
        w->m_bytesAtLastProgress = w->m_bytesThisRun;
        w->m_lastProgressMs = now;
    }
    if (now - w->m_lastCheckpointMs >= kCheckpointMs
        || w->m_bytesThisRun - w->m_bytesAtLastCheckpoint >= kCheckpointBytes)
        w->durableCheckpoint();

    // A bounded segment ends on the data that completes it; the transfer thread counts the
    // resulting write error as success because of reachedEnd.
    if (segmentDone) {
        w->m_reachedEnd = true;
        return 0;
    }
    if (n < received) {
        w->refuse(Refusal::Misplaced, QLatin1String(kMoreThanAnnounced));
        return 0;
    }
    return size * nmemb;
}

bool DownloadWorker::refuse(Refusal kind, const QString &why)
{
    m_refusal = kind;
    m_refusalText = why;
    return false;
}

// Checks what the server says its answer holds before any of it is written. A partial answer
// must hold exactly the requested start, end within the request, and be about the planned
// size; a whole-file answer must have the planned length; both must name the planned version.
bool DownloadWorker::acceptAnswer()
{
    CURL *h = m_easy.get();
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200 && code != 206)
        return refuse(
            Refusal::Misplaced, QStringLiteral("The server answered HTTP %1 instead of the file").arg(code));
    if (answerIsAnotherVersion(m_validator, responseHeader(h, "ETag"), responseHeader(h, "Last-Modified")))
        return refuse(Refusal::SourceChanged,
            QStringLiteral("The file on the server changed: its validator is no longer %1").arg(m_validator));

    if (code == 206) {
        qint64 first = 0;
        qint64 last = 0;
        qint64 total = -1;
        if (!parseContentRange(responseHeader(h, "Content-Range"), &first, &last, &total))
            return refuse(Refusal::Misplaced,
                QStringLiteral("The server sent part of the file without a valid Content-Range"));
        if (total >= 0 && m_plannedSize > 0 && total != m_plannedSize)
            return refuse(Refusal::SourceChanged,
                QStringLiteral("The file on the server changed: it has %1 bytes, not %2")
                    .arg(total)
                    .arg(m_plannedSize));
        // Without an end of its own, the request asks for the rest of the file.
        const bool withinRequest = m_end > 0 ? last <= m_end : (total < 0 || last == total - 1);
        if (first != m_start || !withinRequest)
            return refuse(Refusal::Misplaced,
                QStringLiteral("The server sent bytes %1-%2 for a request from byte %3 to %4")
                    .arg(first)
                    .arg(last)
                    .arg(m_start)
                    .arg(m_end > 0 ? QString::number(m_end) : QStringLiteral("the end")));
        m_answerLast = last;
        return true;
    }

    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && m_plannedSize > 0 && length != m_plannedSize)
        return refuse(Refusal::SourceChanged,
            QStringLiteral("The file on the server changed: it has %1 bytes, not %2")
                .arg(qint64(length))
                .arg(m_plannedSize));
    // A resumed range answered with the whole file carries it from its beginning: write none of it.
    if (m_start > 0) {
        m_rangeNotHonored = true;
        return false;
    }
    return true;
}

// Writes the whole buffer at its offset. On failure the buffer keeps its bytes, the worker's
// reports fall back to the durable count, and a full volume is reported once.
bool DownloadWorker::flushBuffer()
{
    if (m_buffered == 0)
        return true;
    if (!writeBlock(m_offset - m_buffered, m_writeBuffer.get(), m_buffered))
        return false;
    m_buffered = 0;
    noteWritten();
    return true;
}

// Publishes that everything received up to the current offset is in the file.
void DownloadWorker::noteWritten()
{
    m_writer.written.store(m_baseBytes + m_bytesThisRun, std::memory_order_release);
}

// Writes `size` bytes at `position` of the file; on failure marks the transfer's bytes as not
// all on disk and reports a full volume once.
bool DownloadWorker::writeBlock(qint64 position, const char *data, qint64 size)
{
    qv::platform::WriteResult result;
    {
        QMutexLocker lock(m_fileMutex);
        result = qv::platform::writeAt(m_dataFile.handle(), position, data, size);
    }
    if (result.seekOk && result.written == size)
        return true;
    m_diskBehind = true;
    const qint64 available = qv::platform::availableBytes(m_filePath);
    qWarning().noquote() << "[DL-DIAG] task" << m_taskId << "seg" << m_segmentIndex
                         << "WRITE-FAIL seekOk=" << result.seekOk << "wrote=" << result.written
                         << "expected=" << size << "atOffset=" << position << "fileErr='"
                         << qt_error_string(result.osError) << "'"
                         << "avail=" << available;
    const bool full
        = qv::platform::isDiskFullError(result.osError) || (available >= 0 && available < kDiskFullBelow);
    if (full && !m_diskFullReported) {
        m_diskFullReported = true;
        emit diskFull(m_taskId);
    }
    return false;
}

void DownloadWorker::durableCheckpoint(bool atEnd)
{
    if (!m_dataFile.isOpen())
        return;
    const qint64 now = nowMs();
    // A failed attempt waits for the next interval too, so a failing disk is not hammered.
    m_lastCheckpointMs = now;
    m_bytesAtLastCheckpoint = m_bytesThisRun;
    if (!flushBuffer())
        return;
    m_sync->collect(false);
    // The last bytes of a transfer get a sync of their own even after a failed one.
    if (!takeSyncOutcome() && !atEnd)
        return;
    if (m_writer.durable.load() < m_writer.written.load(std::memory_order_relaxed)) {
        // Another transfer of this file forced it to disk less than a second ago; this one's
        // newer bytes become durable with the file's next sync, whichever transfer runs it.
        // Their write-back starts now, so that sync has little left to wait for.
        if (!atEnd && now - m_sync->lastSyncMs.load() < kCheckpointMs) {
            qv::platform::startWriteback(m_dataFile.handle(), m_writebackFrom, m_offset - m_writebackFrom);
            m_writebackFrom = m_offset;
            return;
        }
        // While the transfer runs, the file is forced to disk in the background, so receiving goes
        // on meanwhile; the bytes count as durable once that sync ended. A sync still running a
        // second after it began is waited for first: a disk slower than the network then slows
        // the transfers down, and no more than about two seconds of data are ever at risk.
        if (!atEnd) {
            if (m_sync->syncRunning()) {
                m_sync->collect(true);
                if (!takeSyncOutcome())
                    return;
            }
            if (m_sync->startSync(m_dataFile.handle(), now)) {
                m_writebackFrom = m_offset;
                return;
            }
        }
        if (!m_sync->sync(m_dataFile.handle(), now)) {
            m_diskBehind = true;
            qWarning().noquote() << "[DownloadWorker] task" << m_taskId << "seg" << m_segmentIndex
                                 << "cannot force data to disk:" << qt_error_string(errno);
            return;
        }
        m_writer.backgroundOutcome.store(FileSyncState::Writer::Outcome::None);
    }
    m_writebackFrom = m_offset;
    m_diskBehind = false;
}

// Takes in how the last background sync covering this transfer ended, if one ended since;
// false when it failed (the transfer's bytes are then not known to be on the disk).
bool DownloadWorker::takeSyncOutcome()
{
    const auto outcome = m_writer.backgroundOutcome.exchange(FileSyncState::Writer::Outcome::None);
    if (outcome == FileSyncState::Writer::Outcome::Failed) {
        m_diskBehind = true;
        qWarning().noquote() << "[DownloadWorker] task" << m_taskId << "seg" << m_segmentIndex
                             << "cannot force data to disk:" << qt_error_string(m_sync->backgroundOsError());
        return false;
    }
    return true;
}

bool DownloadWorker::hasBytesNotDurable() const
{
    return m_buffered > 0 || m_writer.durable.load() < m_writer.written.load(std::memory_order_relaxed);
}

qint64 DownloadWorker::reportedBytes() const
{
    // Bytes that may not be in the file are never reported, so a retry starts before them.
    return m_diskBehind ? m_writer.durable.load() : m_baseBytes + m_bytesThisRun;
}

void DownloadWorker::onFinished(bool success, const QString &error)
{
    // A transfer's last bytes are made durable before its end is reported, whatever the file's
    // shared sync cadence, so a finished range is never recorded as less than it is.
    durableCheckpoint(true);
    if (m_easy) {
        CURL *h = m_easy.get();
        curl_off_t length = -1;
        // Counted from the first byte of the transfer, also when a later request continued it.
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            m_contentLength = length + (m_start - m_transferStart);
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        m_responseCode = int(code);
        if (!success) {
            long osErrno = 0;
            long httpVersion = 0;
            long sslVerify = 0;
            curl_off_t connectUs = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
            curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &httpVersion);
            curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &sslVerify);
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectUs);
            m_permanentFailure = permanentTransferFailure(m_result, sslVerify, m_errorBuffer);
            qWarning().noquote() << "[DL-DIAG] task" << m_taskId << "seg" << m_segmentIndex << "FAIL err='"
                                 << error << "' http=" << m_responseCode << "osErrno=" << osErrno
                                 << "httpVer=" << httpVersion << "sslVerify=" << sslVerify
                                 << "connectedInUs=" << qint64(connectUs) << "bytesThisRun=" << m_bytesThisRun
                                 << "offset=" << m_offset << "rangeNotHonored=" << m_rangeNotHonored;
        }
        m_easy.reset();
    }
    m_headerList.reset();
    if (m_activeWorkers)
        m_activeWorkers->fetch_sub(1);
    if (m_syncAttached) {
        m_sync->detach(&m_writer);
        m_syncAttached = false;
    }
    m_dataFile.close();
    emit progress(m_taskId, m_segmentIndex, reportedBytes(), 0.0);
}

void DownloadWorker::requestStop()
{
    m_stopRequested.store(1, std::memory_order_relaxed);
}

void DownloadWorker::requestPause()
{
    m_pauseRequested.store(1, std::memory_order_relaxed);
}
