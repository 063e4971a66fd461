// Learning a URL's size, range support, validator, content type and file name before any
// byte is fetched: at most three small requests on the probe thread.

#include "downloadengine.h"

#include "curlhandles.h"
#include "forwardedheaders.h"
#include "probelink.h"
#include "transferfailure.h"
#include "transferoptions.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace {

// libcurl header callback. It appends each raw header line curl reports, including status lines,
// to the QByteArray. Returning the full count tells curl the data was consumed; any other value
// would abort the transfer.
size_t headerCapture(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<QByteArray *>(buffer)->append(data, qsizetype(size * count));
    return size * count;
}

// Counts the body bytes a probe receives. cutShort marks that headerDiscard stopped the transfer
// itself, so completed() can tell that write error apart from a real one.
struct BodySink
{
    qint64 bytes = 0;
    bool cutShort = false;
};

// Drops the body. A probe asks for one byte; a server that ignores the range and sends the
// whole resource is cut off at once instead of being downloaded until the time-out, since its
// headers already told what the probe needs.
size_t headerDiscard(char *, size_t size, size_t count, void *sinkPtr)
{
    auto *sink = static_cast<BodySink *>(sinkPtr);
    sink->bytes += qint64(size * count);
    // A 206 reply to a 0-0 range carries one byte and passes. A 200 reply with the whole file
    // exceeds one byte on its first chunk, and returning 0 makes curl stop with CURLE_WRITE_ERROR.
    if (sink->bytes > 1) {
        sink->cutShort = true;
        return 0;
    }
    return size * count;
}

// libcurl progress callback. A nonzero return makes curl abort the transfer; a null flag never
// aborts.
int probeAbortIfShuttingDown(void *flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *shuttingDown = static_cast<const std::atomic<int> *>(flag);
    return (shuttingDown && shuttingDown->load() != 0) ? 1 : 0;
}

// One easy handle with the buffers its callbacks write into. curl keeps pointers to headerBuffer,
// body and error, so the struct must stay in place until the last perform on its handle. headers
// keeps what applyForwardedHeaders returned alive alongside the handle.
struct ProbeRequest
{
    CurlEasyPtr handle;
    ForwardedHeadersPtr headers;
    QByteArray headerBuffer;
    BodySink body;
    char error[CURL_ERROR_SIZE] = {};

    // The transfer finished, or was cut short by us once the body began.
    bool completed(CURLcode rc) const { return rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && body.cutShort); }
    // Clears per-attempt state before the same handle is performed again, so the GET retry does
    // not parse the HEAD reply's headers; the options set on the handle stay.
    void reset()
    {
        headerBuffer.clear();
        body = BodySink();
        error[0] = '\0';
    }
    // Why no request to this URL can ever succeed, when the last one tells; else empty.
    QString permanentFailure(CURLcode rc) const
    {
        // The TLS verification result goes to permanentTransferFailure together with the curl code
        // and error text.
        long verify = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_SSL_VERIFYRESULT, &verify);
        return permanentTransferFailure(rc, verify, error);
    }
};

// Points the handle's callbacks at the members of r and applies the millisecond time-outs. The
// forwarded headers are applied last and kept in r.headers.
void setCommonOptions(ProbeRequest &r, const QByteArray &url, const QString &cookies,
    const QString &headersJson, const QString &originUrl, const std::atomic<int> *abortFlag, long connectMs,
    long totalMs)
{
    CURL *h = r.handle.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, r.error);
    qv::transfer::applyCommonOptions(h, url.constData());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &headerCapture);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headerBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &headerDiscard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs);
    // Without this the transfer-info callback is never called, and the shutdown flag could not
    // abort a probe.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &probeAbortIfShuttingDown);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, abortFlag);
    r.headers = applyForwardedHeaders(h, cookies, headersJson, originUrl);
}

// The transfer must complete and the status must be 2xx. A HEAD answered with 405 fails here and
// triggers the GET fallback; a 206 reply to the range request passes.
bool succeeded(const ProbeRequest &r, CURLcode rc)
{
    long code = 0;
    curl_easy_getinfo(r.handle.get(), CURLINFO_RESPONSE_CODE, &code);
    return r.completed(rc) && code >= 200 && code <= 299;
}

bool startsWithCI(const QString &line, QLatin1String prefix)
{
    return line.startsWith(prefix, Qt::CaseInsensitive);
}

// Splits a header parameter list at the semicolons that are not inside a quoted string.
QStringList splitParameters(const QString &value)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    parts << current;
    return parts;
}

// Trims the value, then strips one pair of surrounding quotes and drops backslash escapes, so
// "a\"b" becomes a"b. An unquoted value comes back trimmed only.
QString unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) {
        const QString inner = v.mid(1, v.size() - 2);
        QString out;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            out += inner.at(i);
        }
        return out;
    }
    return v;
}

// An extended parameter value: charset'language'percent-encoded bytes. UTF-8 and ISO-8859-1
// are the charsets in use; anything else is read as UTF-8.
QString decodeExtendedValue(const QString &value)
{
    // With UTF-8''na%C3%AFve.txt, the charset is utf-8 and the bytes after the second apostrophe
    // decode to naïve.txt. Without two apostrophes, the whole value is percent-decoded as UTF-8.
    QString v = unquote(value);
    QString charset;
    const qsizetype first = v.indexOf(QLatin1Char('\''));
    const qsizetype second = first >= 0 ? v.indexOf(QLatin1Char('\''), first + 1) : -1;
    if (second > first) {
        charset = v.left(first).trimmed().toLower();
        v = v.mid(second + 1);
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(v.toUtf8());
    if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("latin1"))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

} // namespace

// Parameter keys are compared lower-cased, and the first occurrence of each key wins. filename* is
// preferred to filename. Any directory part is cut at the last slash or backslash, so
// filename*=UTF-8''x%2Fy.zip yields y.zip. With neither parameter, the result is empty.
QString DownloadEngine::contentDispositionFileName(const QString &value)
{
    QString plain;
    QString extended;
    const QStringList params = splitParameters(value);
    for (const QString &param : params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = param.left(eq).trimmed().toLower();
        const QString v = param.mid(eq + 1);
        if (key == QLatin1String("filename*") && extended.isEmpty())
            extended = decodeExtendedValue(v);
        else if (key == QLatin1String("filename") && plain.isEmpty())
            plain = unquote(v);
    }
    QString name = extended.isEmpty() ? plain : extended;
    const qsizetype sep = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    if (sep >= 0)
        name = name.mid(sep + 1);
    return name;
}

// Header names match case-insensitively, and a later line overrides an earlier one. With
// contentRangeOnly, only Content-Range is read and the validator is left untouched.
void DownloadEngine::parseProbeHeaders(const QByteArray &headerLines, Probe *probe, bool contentRangeOnly)
{
    QString etag;
    QString lastModified;
    const QList<QByteArray> lines = headerLines.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (startsWithCI(line, QLatin1String("Content-Range:"))) {
            const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
            if (slash > 0) {
                bool ok = false;
                const qint64 total = line.mid(slash + 1).trimmed().toLongLong(&ok);
                if (ok && total > 0) {
                    probe->size = total;
                    probe->acceptRanges = true;
                }
            }
            continue;
        }
        if (contentRangeOnly)
            continue;
        if (startsWithCI(line, QLatin1String("Accept-Ranges:"))) {
            // Any value not containing none, such as bytes, counts as range support.
            probe->acceptRanges = !line.contains(QLatin1String("none"), Qt::CaseInsensitive);
        } else if (startsWithCI(line, QLatin1String("ETag:"))) {
            const QString v = line.mid(5).trimmed();
            // Weak tags are skipped, since they do not promise byte-identical content.
            if (!v.startsWith(QLatin1String("W/"), Qt::CaseInsensitive))
                etag = v;
        } else if (startsWithCI(line, QLatin1String("Last-Modified:"))) {
            lastModified = line.mid(14).trimmed();
        } else if (startsWithCI(line, QLatin1String("Content-Type:"))) {
            probe->contentType = line.mid(13).trimmed();
        } else if (startsWithCI(line, QLatin1String("Content-Disposition:"))) {
            const QString name = contentDispositionFileName(line.mid(20));
            if (!name.isEmpty())
                probe->fileName = name;
        }
    }
    // A strong ETag is preferred, then Last-Modified; the validator may end up empty.
    if (!contentRangeOnly)
        probe->validator = etag.isEmpty() ? lastModified : etag;
}

void DownloadEngine::setProbeTimeouts(int connectMs, int totalMs)
{
    m_probeConnectTimeoutMs = connectMs;
    m_probeTimeoutMs = totalMs;
}

// Passes the shared shutting-down flag, so a probe in progress is aborted when the engine shuts
// down.
DownloadEngine::Probe DownloadEngine::probeUrl(
    const QString &url, const QString &cookies, const QString &headersJson, const QString &originUrl) const
{
    return runProbe(url, cookies, headersJson, originUrl, &m_probeLink->shuttingDown, m_probeConnectTimeoutMs,
        m_probeTimeoutMs);
}

// First sends a HEAD, then on a non-2xx result a GET of byte 0-0 on the same handle. A permanent
// failure returns at once with only failure set. When the size is still unknown, a third ranged
// GET reads Content-Range alone.
DownloadEngine::Probe DownloadEngine::runProbe(const QString &url, const QString &cookies,
    const QString &headersJson, const QString &originUrl, const std::atomic<int> *abortFlag, int connectMs,
    int totalMs)
{
    Probe probe;
    const QByteArray url8 = url.toUtf8();
    // The follow-up request goes to the final URL; the forwarded lines stay with the given origin.
    const QString origin = originUrl.isEmpty() ? url : originUrl;
    {
        ProbeRequest r;
        r.handle.reset(curl_easy_init());
        // Without a handle, a default Probe is returned with no failure text.
        if (!r.handle)
            return probe;
        CURL *h = r.handle.get();
        setCommonOptions(r, url8, cookies, headersJson, origin, abortFlag, connectMs, totalMs);
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        CURLcode rc = curl_easy_perform(h);
        bool ok = succeeded(r, rc);
        probe.failure = r.permanentFailure(rc);
        if (!probe.failure.isEmpty())
            return probe;
        if (!ok) {
            // Servers that refuse HEAD usually answer a GET of the first byte.
            r.reset();
            curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(h, CURLOPT_RANGE, "0-0");
            rc = curl_easy_perform(h);
            ok = succeeded(r, rc);
            probe.failure = r.permanentFailure(rc);
            if (!probe.failure.isEmpty())
                return probe;
        }
        if (ok) {
            curl_off_t length = -1;
            // Headers are parsed after this, so Content-Range wins. For a 206 with Content-Length
            // 1 and Content-Range bytes 0-0/1000, the size goes from 1 to 1000.
            if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
                probe.size = length;
            char *effective = nullptr;
            if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
                probe.finalUrl = QString::fromUtf8(effective);
            parseProbeHeaders(r.headerBuffer, &probe);
        }
    }

    // Reached when no length was reported (-1) or it was 0. Type, name and validator from earlier
    // requests are kept, since only Content-Range is read.
    if (probe.size < 1) {
        ProbeRequest r;
        r.handle.reset(curl_easy_init());
        if (r.handle) {
            CURL *h = r.handle.get();
            // The URL from the first request's reply is used when known, and the origin string
            // passed with the forwarded headers remains origin.
            const QByteArray target = probe.finalUrl.isEmpty() ? url8 : probe.finalUrl.toUtf8();
            setCommonOptions(r, target, cookies, headersJson, origin, abortFlag, connectMs, totalMs);
            curl_easy_setopt(h, CURLOPT_RANGE, "0-0");
            const CURLcode rc = curl_easy_perform(h);
            if (r.completed(rc))
                parseProbeHeaders(r.headerBuffer, &probe, true);
            // The failure text comes from this request alone.
            probe.failure = r.permanentFailure(rc);
        }
    }
    return probe;
}
