/*
 * Turns a browser's cookie string and headers JSON into libcurl header lines on one easy handle,
 * and keeps the session lines scoped to one origin. applyForwardedHeaders cleans every name and
 * value, and routes the user agent and referer to their own libcurl options. It drops names that
 * libcurl or the transfer sets itself, and builds two lists: the forwarded lines and the
 * transfer's own lines. ForwardedHeaders owns both lists and their concatenation, and installs a
 * pre-request callback. Before each request, beforeRequest compares the request URL's origin with
 * the stored one and installs either the full list or only the own lines. sameOrigin and
 * headersForAnotherSite use the same origin parsing and key filter.
 */
#include "forwardedheaders.h"

#include <QJsonDocument>
#include <QJsonObject>

// Installed by applyForwardedHeaders when no user-agent key survives cleaning.
const char kDefaultUA[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/124.0 Safari/537.36";

namespace {

// No control character may reach a header: a line break would start a header of its own.
QString sanitized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Keeps only code units from 32 upward, except 127, so tabs go as well: "a\r\nb" becomes
        // "ab".
        if (c.unicode() >= 32 && c.unicode() != 127)
            out.append(c);
    }
    return out;
}

// Set by libcurl or by the transfer itself; a browser's copy would conflict.
bool isDroppedName(const QString &lowerName)
{
    // Compared against a name the caller has already lower-cased, so "Content-Length" and "RANGE"
    // are dropped too.
    static const char *const kDropped[] = { "host", "content-length", "connection", "accept-encoding",
        "range", "proxy-connection", "transfer-encoding" };
    for (const char *name : kDropped) {
        if (lowerName == QLatin1String(name))
            return true;
    }
    return false;
}

// "scheme://host:port" as libcurl resolves the URL, lower-cased; empty when it does not parse.
QByteArray originOf(const char *url)
{
    CurlUrlPtr parsed(curl_url());
    // A null url, a failed allocation or a URL libcurl cannot parse all give an empty origin.
    if (!parsed || !url || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK)
        return {};
    QByteArray origin;
    const CURLUPart parts[] = { CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT };
    const char *const separators[] = { "://", ":", "" };
    for (int i = 0; i < 3; ++i) {
        char *part = nullptr;
        if (curl_url_get(parsed.get(), parts[i], &part, CURLU_DEFAULT_PORT) != CURLUE_OK)
            return {};
        origin += QByteArray(part).toLower() + separators[i];
        curl_free(part);
    }
    return origin;
}

void appendLine(curl_slist **list, const QString &line)
{
    // When allocation fails, curl_slist_append returns null and leaves the old list intact, so
    // only this line is lost.
    curl_slist *grown = curl_slist_append(*list, line.toUtf8().constData());
    if (grown)
        *list = grown;
}

} // namespace

// Takes ownership of both lists. The forwarded nodes become the head of m_all and the own lines
// are copied into new nodes, so m_all and m_own share no node and each can be freed on its own.
ForwardedHeaders::ForwardedHeaders(
    void *easyHandle, CurlSlistPtr forwarded, CurlSlistPtr own, const QByteArray &origin)
    : m_easy(easyHandle)
    , m_own(std::move(own))
    , m_origin(origin)
{
    // The list sent to the origin is the forwarded lines followed by copies of the own ones.
    curl_slist *all = forwarded.release();
    for (const curl_slist *line = m_own.get(); line; line = line->next) {
        curl_slist *grown = curl_slist_append(all, line->data);
        if (grown)
            all = grown;
    }
    m_all.reset(all);
    // The full list is installed first; beforeRequest swaps lists before every request, redirect
    // hops included.
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_all.get());
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &ForwardedHeaders::beforeRequest);
    // `this` becomes the callback's data, so the object must stay at this address and stay alive
    // while the handle can still make requests.
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
}

int ForwardedHeaders::beforeRequest(void *self, char *, char *, int, int)
{
    auto *headers = static_cast<ForwardedHeaders *>(self);
    char *url = nullptr;
    // At this point the effective URL is the one the coming request goes to. At zero hops it is
    // the transfer's own URL.
    curl_easy_getinfo(headers->m_easy, CURLINFO_EFFECTIVE_URL, &url);
    long hops = 0;
    curl_easy_getinfo(headers->m_easy, CURLINFO_REDIRECT_COUNT, &hops);
    const QByteArray origin = originOf(url);
    // With no origin given, the first request fixes it. Later hops are then compared with it.
    if (hops == 0 && headers->m_origin.isEmpty())
        headers->m_origin = origin;
    // A request URL that does not parse counts as foreign. The "-" stored for an unparsable given
    // URL never equals a parsed origin, so such a transfer sends only its own lines.
    const bool sameOrigin = !origin.isEmpty() && origin == headers->m_origin;
    curl_easy_setopt(
        headers->m_easy, CURLOPT_HTTPHEADER, sameOrigin ? headers->m_all.get() : headers->m_own.get());
    // The request always proceeds; only the header list changes.
    return CURL_PREREQFUNC_OK;
}

ForwardedHeadersPtr applyForwardedHeaders(void *easyHandle, const QString &cookies,
    const QString &headersJson, const QString &originUrl, const QStringList &ownLines)
{
    curl_slist *lines = nullptr;
    // The cookie string travels as a header line rather than through libcurl's cookie option,
    // which would send it to every host a redirect leads to.
    const QString cookieText = sanitized(cookies);
    // The cookie line comes first in the forwarded list, ahead of every JSON header.
    if (!cookieText.isEmpty())
        appendLine(&lines, QStringLiteral("Cookie: ") + cookieText);

    bool userAgentSet = false;
    const QJsonDocument doc = QJsonDocument::fromJson(headersJson.toUtf8());
    // Invalid or non-object JSON is ignored, but the cookie and own lines still apply.
    if (!headersJson.isEmpty() && doc.isObject()) {
        const QJsonObject object = doc.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Private keys are tested before cleaning, on the raw key.
            if (it.key().startsWith(QLatin1String("__qv_")))
                continue;
            const QString name = sanitized(it.key());
            const QString value = sanitized(it.value().toString());
            // A non-string JSON value turns into an empty string and is skipped, like a name or
            // value that cleaning empties.
            if (name.isEmpty() || value.isEmpty())
                continue;
            const QString lower = name.toLower();
            if (lower == QLatin1String("user-agent")) {
                // libcurl copies string options, so the temporary UTF-8 buffer may go right away.
                // This header travels to every origin.
                curl_easy_setopt(easyHandle, CURLOPT_USERAGENT, value.toUtf8().constData());
                userAgentSet = true;
            } else if (lower == QLatin1String("referer") || lower == QLatin1String("referrer")) {
                curl_easy_setopt(easyHandle, CURLOPT_REFERER, value.toUtf8().constData());
            } else if (lower == QLatin1String("cookie")) {
                // The task's own cookie string wins over the browser's header.
                if (cookies.isEmpty())
                    appendLine(&lines, QStringLiteral("Cookie: ") + value);
            } else if (!isDroppedName(lower)) {
                // Any other header keeps the spelling of its name as the JSON gave it.
                appendLine(&lines, name + QStringLiteral(": ") + value);
            }
        }
    }
    curl_slist *own = nullptr;
    for (const QString &line : ownLines) {
        const QString clean = sanitized(line);
        if (!clean.isEmpty())
            appendLine(&own, clean);
    }
    // Set here, after the loop, so a browser user agent always takes precedence.
    if (!userAgentSet)
        curl_easy_setopt(easyHandle, CURLOPT_USERAGENT, kDefaultUA);
    // With no lines at all, no object and no callback are installed. The handle then sends only
    // the user agent and any referer.
    if (!lines && !own)
        return nullptr;
    // A given URL that does not parse has no origin: nothing forwarded can go anywhere then.
    QByteArray origin;
    // An empty originUrl leaves the origin empty, and beforeRequest adopts the first request's.
    if (!originUrl.isEmpty()) {
        origin = originOf(originUrl.toUtf8().constData());
        if (origin.isEmpty())
            origin = QByteArrayLiteral("-");
    }
    return std::make_unique<ForwardedHeaders>(easyHandle, CurlSlistPtr(lines), CurlSlistPtr(own), origin);
}

bool sameOrigin(const QString &a, const QString &b)
{
    const QByteArray first = originOf(a.toUtf8().constData());
    return !first.isEmpty() && first == originOf(b.toUtf8().constData());
}

QString headersForAnotherSite(const QString &headersJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(headersJson.toUtf8());
    if (!doc.isObject())
        return QString();
    QJsonObject kept;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString lower = it.key().toLower();
        // Keeps the private keys, the user agent and the referer under their original key
        // spelling. Everything else is left out.
        if (it.key().startsWith(QLatin1String("__qv_")) || lower == QLatin1String("user-agent")
            || lower == QLatin1String("referer") || lower == QLatin1String("referrer"))
            kept.insert(it.key(), it.value());
    }
    // Empty when nothing is kept (or the JSON was no object); otherwise compact JSON.
    return kept.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}
