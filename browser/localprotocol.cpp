/*
 * Builds the byte-level pieces of the local protocols and judges what a browser request may do,
 * with no sockets and no state, so the functions can be called in any order. decideOrigin uses
 * isLoopbackHostPort both for the Host header and for http(s) origins. decodeDownloadRequest
 * composes resolveIncomingFilename, extractHeadersJson and isHttpDownloadUrl into one
 * DownloadRequest.
 */
#include "localprotocol.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace qv::browser {

namespace {

// One value as the JSON writer spells it, escapes included.
QByteArray jsonText(const QJsonValue &value)
{
    // The writer only serializes whole documents, so the value goes into a one-element array and
    // the two brackets are cut off: "a\"b" becomes ["a\"b"], of which the quoted, escaped string
    // is kept.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray jsonObjectBytes(std::initializer_list<std::pair<QLatin1String, QJsonValue>> members)
{
    QByteArray out = "{";
    for (const auto &[key, value] : members) {
        // Anything past the opening brace means a member was written, so a comma goes before every
        // member but the first; an empty list gives "{}".
        if (out.size() > 1)
            out += ',';
        // The key goes through the same writer, so it is quoted and escaped like a value;
        // duplicate keys are written as given, not merged.
        out += jsonText(QJsonValue(key)) + ':' + jsonText(value);
    }
    return out + '}';
}

bool isLoopbackHostPort(const QByteArray &text)
{
    const QByteArray value = text.trimmed().toLower();
    QByteArray host;
    QByteArray rest;
    // A bracketed host keeps its brackets so it can match "[::1]" as written. Unbracketed text
    // splits at the first colon, so a bare "::1" leaves an empty host and fails.
    if (value.startsWith('[')) {
        const qsizetype close = value.indexOf(']');
        if (close < 0)
            return false;
        host = value.left(close + 1);
        rest = value.mid(close + 1);
    } else {
        const qsizetype colon = value.indexOf(':');
        host = colon < 0 ? value : value.left(colon);
        rest = colon < 0 ? QByteArray() : value.mid(colon);
    }
    if (!rest.isEmpty()) {
        // The port part must be a colon and 1 to 5 digits: ":8080" passes, ":" and ":123456" fail.
        // Text after "]" that does not start with a colon also fails.
        if (rest.size() < 2 || rest.size() > 6 || rest.at(0) != ':')
            return false;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (rest.at(i) < '0' || rest.at(i) > '9')
                return false;
        }
    }
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

namespace {

QByteArray statusText(int status)
{
    // Any status not listed, for example 404, is sent as "500 Server Error".
    switch (status) {
    case 200:
        return "200 OK";
    case 204:
        return "204 No Content";
    case 400:
        return "400 Bad Request";
    case 403:
        return "403 Forbidden";
    case 503:
        return "503 Service Unavailable";
    default:
        return "500 Server Error";
    }
}

bool hasControlByte(const QByteArray &bytes)
{
    for (const char c : bytes) {
        // Every byte from 0 to 0x1F counts, CR and LF included, which is what could end a header
        // line early.
        if (uchar(c) <= 0x1F)
            return true;
    }
    return false;
}

} // namespace

QByteArray makeHttpResponse(
    int status, const QByteArray &body, const QByteArray &contentType, const QByteArray &allowOrigin)
{
    QByteArray out = "HTTP/1.1 " + statusText(status) + "\r\n";
    // An exact "*" needs no Vary. Every other value, the empty one included, adds "Vary: Origin",
    // since the answer then depends on the caller's origin.
    if (allowOrigin == "*") {
        out += "Access-Control-Allow-Origin: *\r\n";
    } else {
        // A value with control bytes could split the header; it is never echoed.
        if (!allowOrigin.isEmpty())
            out += "Access-Control-Allow-Origin: "
                + (hasControlByte(allowOrigin) ? QByteArray("null") : allowOrigin) + "\r\n";
        out += "Vary: Origin\r\n";
    }
    // Content-Length counts the body's bytes, and "Connection: close" matches the one request per
    // connection the server serves.
    out += "Access-Control-Allow-Headers: Content-Type\r\n"
           "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
           "Content-Type: "
        + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

bool isHttpDownloadUrl(const QString &text)
{
    const QString url = text.trimmed();
    if (url.isEmpty() || url.size() > 8192)
        return false;
    const QString lower = url.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

QString resolveIncomingFilename(const QJsonObject &request)
{
    const QString filename = request.value(QLatin1String("filename")).toString();
    const QFileInfo info(filename);
    // The base name is everything before the last dot, so "clip.mp4" is returned as given, while
    // ".mp4" falls back to the title and keeps "mp4" as its suffix.
    if (!info.completeBaseName().trimmed().isEmpty())
        return filename;
    QString name = request.value(QLatin1String("title")).toString().trimmed();
    // Each of these nine characters becomes an underscore. A title "a/b: c" with filename ".mp4"
    // gives "a_b_ c.mp4".
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        name.replace(c, QLatin1Char('_'));
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("video");
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

QString extractHeadersJson(const QJsonObject &request)
{
    const QJsonValue given = request.value(QLatin1String("headers"));
    // A "headers" value that is not an object is dropped. The added __qv_ keys overwrite entries
    // of the same name, and an empty result gives an empty string rather than "{}".
    QJsonObject headers = given.isObject() ? given.toObject() : QJsonObject();
    QString page = request.value(QLatin1String("pageUrl")).toString();
    if (page.isEmpty())
        page = request.value(QLatin1String("referer")).toString();
    if (!page.isEmpty())
        headers.insert(QLatin1String("__qv_page_url"), page);
    const QString quality = request.value(QLatin1String("quality")).toString();
    if (!quality.isEmpty())
        headers.insert(QLatin1String("__qv_quality"), quality);
    if (headers.isEmpty())
        return {};
    return QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact));
}

DownloadRequest decodeDownloadRequest(const QJsonObject &request)
{
    DownloadRequest out;
    out.url = request.value(QLatin1String("url")).toString();
    out.audioUrl = request.value(QLatin1String("audioUrl")).toString();
    out.filename = resolveIncomingFilename(request);
    const QJsonValue size = request.value(QLatin1String("size"));
    // Only a JSON number sets the hint; a string such as "123" leaves -1. 12.9 gives 12 and -0.5
    // gives 0. The bound 9.2e18 lies just under 2^63, so every value that is cast fits.
    if (size.isDouble()) {
        // Truncated toward zero; values beyond the 64-bit range are clamped, never undefined.
        const double value = size.toDouble();
        out.sizeHint = value >= 9.2e18 ? std::numeric_limits<qlonglong>::max()
            : value <= -9.2e18         ? std::numeric_limits<qlonglong>::min()
                                       : qlonglong(value);
    }
    out.cookies = request.value(QLatin1String("cookies")).toString();
    out.headersJson = extractHeadersJson(request);
    out.mediaType = request.value(QLatin1String("mediaType")).toString();
    // The magnet prefix is matched without trimming, while the http check trims; the url itself is
    // kept untrimmed.
    out.accepted = !out.url.isEmpty()
        && (isHttpDownloadUrl(out.url) || out.url.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive));
    return out;
}

namespace {

// The id of an extension origin: the text after "://" up to the next "/".
QByteArray extensionIdOf(const QByteArray &origin)
{
    const qsizetype start = origin.indexOf("://") + 3;
    const qsizetype slash = origin.indexOf('/', start);
    return slash < 0 ? origin.mid(start) : origin.mid(start, slash - start);
}

} // namespace

OriginDecision decideOrigin(const QByteArray &rawOrigin, bool hostPresent, const QByteArray &host)
{
    const QByteArray origin = rawOrigin.trimmed();
    OriginDecision decision;
    // "*" is used only when no Origin was sent, so a plain local client can still read the answer.
    // A refused named origin, "null" included, gets an empty value, so its response carries no
    // Allow-Origin header.
    const auto untrusted = [&] {
        decision.allowOrigin = origin.isEmpty() ? QByteArray("*") : QByteArray();
        return decision;
    };
    // The Host check comes first and refuses whatever the origin. A missing Host skips it, but a
    // present empty one fails it.
    if (hostPresent && !isLoopbackHostPort(host)) {
        qWarning() << "[InterceptServer] Rejected: non-loopback Host header";
        return untrusted();
    }
    qDebug() << "[InterceptServer] Checking origin:" << origin;
    if (origin.isEmpty()) {
        qWarning() << "[InterceptServer] Rejected: Empty origin";
        return untrusted();
    }
    if (origin == "null") {
        qWarning() << "[InterceptServer] Rejected: null origin";
        return untrusted();
    }
    // These prefixes are matched case-sensitively on the untouched origin. Only these two schemes
    // have their id checked, and only they fill extensionId.
    if (origin.startsWith("chrome-extension://") || origin.startsWith("extension://")) {
        const QByteArray id = extensionIdOf(origin);
        if (id != kStoreExtensionId && id != kLegacyExtensionId) {
            qWarning() << "[InterceptServer] Rejected: untrusted extension ID:" << id;
            return untrusted();
        }
        qDebug() << "[InterceptServer] Chrome extension trusted, ID:" << id;
        decision.trusted = true;
        decision.allowOrigin = origin;
        decision.extensionId = QString::fromLatin1(id);
        return decision;
    }
    const QByteArray lower = origin.toLower();
    const qsizetype schemeEnd = lower.startsWith("http://") ? 7 : (lower.startsWith("https://") ? 8 : -1);
    if (schemeEnd > 0 && isLoopbackHostPort(origin.mid(schemeEnd))) {
        qDebug() << "[InterceptServer] Trusted: Localhost origin";
    } else if (origin.startsWith("moz-extension://")) {
        qDebug() << "[InterceptServer] Trusted: Firefox (moz-extension) origin";
    } else if (origin.startsWith("safari-web-extension://")) {
        qDebug() << "[InterceptServer] Trusted: Safari (safari-web-extension) origin";
    } else {
        qWarning() << "[InterceptServer] Rejected: Untrusted origin";
        return untrusted();
    }
    decision.trusted = true;
    decision.allowOrigin = origin;
    return decision;
}

bool looksLikeHttp(const QByteArray &buffer)
{
    if (buffer.isEmpty() || buffer.at(0) < 'A' || buffer.at(0) > 'Z')
        return false;
    qsizetype k = 1;
    // At most 16 capitals are scanned from index 0. A longer run finds a letter where the space
    // must be and fails, and "GET" with no space yet also fails. "GET /" passes; "{" and "get "
    // fail.
    while (k < 16 && k < buffer.size() && buffer.at(k) >= 'A' && buffer.at(k) <= 'Z')
        ++k;
    return buffer.size() > k && buffer.at(k) == ' ';
}

} // namespace qv::browser
