#pragma once

#include "engine/curlhandles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The user agent sent when the browser gave none.
extern const char kDefaultUA[];

// What applyForwardedHeaders installs on one easy handle and what must outlive its transfer: the
// forwarded header lines (the cookie line among them), the transfer's own lines, and the origin
// the forwarded lines belong to. The forwarded lines carry the browser's session with one site, so
// they go only to the origin (scheme, host, port) of the URL the user or the browser gave, whatever
// URL the transfer itself uses: before every request, one that goes elsewhere (a redirect, or a
// transfer of the final URL a redirect led to) is sent without them. The user agent and the
// referer are sent everywhere, as a browser sends them; so are the transfer's own lines.
class ForwardedHeaders
{
public:
    ForwardedHeaders(void *easyHandle, CurlSlistPtr forwarded, CurlSlistPtr own, const QByteArray &origin);
    ForwardedHeaders(const ForwardedHeaders &) = delete;
    ForwardedHeaders &operator=(const ForwardedHeaders &) = delete;

    // Every line sent to the origin: the forwarded ones followed by the transfer's own.
    const curl_slist *lines() const { return m_all.get(); }

private:
    static int beforeRequest(void *self, char *primaryIp, char *localIp, int primaryPort, int localPort);

    void *m_easy;
    CurlSlistPtr m_all;
    CurlSlistPtr m_own; // sent to any other origin; may be null
    QByteArray m_origin; // empty until the first request when no URL was given
};

using ForwardedHeadersPtr = std::unique_ptr<ForwardedHeaders>;

// Sets the cookie string, the user agent, the referer and the other forwarded headers of
// `headersJson` (keys beginning "__qv_" are private and never sent) on `easyHandle`. The caller
// keeps the returned object (null when no header line was needed) until the transfer has ended and
// the handle is cleaned up.
// `originUrl` is the URL the user or the browser gave for the download: the cookie and the
// forwarded lines go only to its origin. When it is empty, the origin of the transfer's first
// request is taken. `ownLines` ("Name: value") are the transfer's own headers, sent on every request.
ForwardedHeadersPtr applyForwardedHeaders(void *easyHandle, const QString &cookies,
    const QString &headersJson, const QString &originUrl = QString(), const QStringList &ownLines = {});

// True when both URLs parse and have one origin (scheme, host, port).
bool sameOrigin(const QString &a, const QString &b);

// What of a task's headers JSON may follow its download to another site: the private keys, the
// user agent and the referer (sent everywhere anyway). The rest is the old site's session.
QString headersForAnotherSite(const QString &headersJson);
