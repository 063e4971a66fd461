#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <utility>

// The pieces of the local server's protocols that need no socket: HTTP responses, origin and
// Host checks, and the decoding of a download request sent by a browser extension or a local
// client. Pure functions, shared by the server and its tests.
namespace qv::browser {

// The two browser extensions of this program: the store's and the legacy unpacked one.
inline constexpr char kStoreExtensionId[] = "hcpggpmebcbhljefnoalabhfbaekdipo";
inline constexpr char kLegacyExtensionId[] = "bbpjiajlgplmdemijggneegmocabnbpj";

// A compact JSON object with its members in the order given, every value escaped by the JSON
// writer, so no text a client sent can break out of its string.
QByteArray jsonObjectBytes(std::initializer_list<std::pair<QLatin1String, QJsonValue>> members);

// True for "localhost", "127.0.0.1" or "[::1]", trimmed and in any letter case, optionally
// followed by a colon and 1 to 5 decimal digits.
bool isLoopbackHostPort(const QByteArray &text);

// A whole HTTP/1.1 response that closes the connection, with the CORS headers the extensions
// need: `allowOrigin` "*" allows every origin, another value names the one allowed (a value
// holding control bytes is sent as "null"), an empty value allows none.
QByteArray makeHttpResponse(
    int status, const QByteArray &body, const QByteArray &contentType, const QByteArray &allowOrigin);

// An http or https address of 1 to 8192 characters after trimming.
bool isHttpDownloadUrl(const QString &text);

// The file name a download request asks for: its "filename" when that has a base name, else
// its "title" made safe for a file name ("video" when empty) with the suffix of "filename".
QString resolveIncomingFilename(const QJsonObject &request);

// The request headers of a download request as the task keeps them: the "headers" object with
// the page address and the quality chosen added; empty when there is nothing to keep.
QString extractHeadersJson(const QJsonObject &request);

struct DownloadRequest
{
    QString url;
    QString filename;
    qlonglong sizeHint = -1;
    QString cookies;
    QString headersJson;
    QString mediaType;
    QString audioUrl;
    // An http, https or magnet address: the request may be handed on.
    bool accepted = false;
};

DownloadRequest decodeDownloadRequest(const QJsonObject &request);

// Whether a request from the browser may act, and the CORS value its response carries.
struct OriginDecision
{
    bool trusted = false;
    QByteArray allowOrigin;
    // The id of a trusted chrome-extension:// or extension:// origin; empty otherwise.
    QString extensionId;
};

// `hostPresent` tells a missing Host header from an empty one. Logs why an origin was refused.
OriginDecision decideOrigin(const QByteArray &origin, bool hostPresent, const QByteArray &host);

// How the first bytes of a connection read: an HTTP method of 1 to 16 capitals and a space.
bool looksLikeHttp(const QByteArray &buffer);

} // namespace qv::browser
