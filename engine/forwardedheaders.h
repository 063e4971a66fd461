#pragma once

#include "engine/curlhandles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The user agent sent when the browser gave none.
extern const char kDefaultUA[];

// What applyForwardedHeaders installs on one easy handle and what must outlive its transfer: the
// forwarded header lines (the cookie line among them) and the origin they belong to. The lines
// carry the browser's session with one site, so they go only to the origin (scheme, host, port)
// of the URL the transfer was asked for: before every request, a redirect that led to another
// origin withdraws them and a redirect back to the origin restores them. The user agent and the
// referer are sent everywhere, as a browser sends them.
class ForwardedHeaders
{
public:
    ForwardedHeaders(void *easyHandle, CurlSlistPtr lines);
    ForwardedHeaders(const ForwardedHeaders &) = delete;
    ForwardedHeaders &operator=(const ForwardedHeaders &) = delete;

    const curl_slist *lines() const { return m_lines.get(); }

private:
    static int beforeRequest(void *self, char *primaryIp, char *localIp, int primaryPort, int localPort);

    void *m_easy;
    CurlSlistPtr m_lines;
    QByteArray m_origin; // of the first request of the current transfer
};

using ForwardedHeadersPtr = std::unique_ptr<ForwardedHeaders>;

// Sets the cookie string, the user agent, the referer and the other forwarded headers of
// `headersJson` (keys beginning "__qv_" are private and never sent) on `easyHandle`. The caller
// keeps the returned object (null when no header line was needed) until the transfer has ended and
// the handle is cleaned up.
// `extraLines` ("Name: value") are sent with the forwarded ones, under the same origin rule.
ForwardedHeadersPtr applyForwardedHeaders(void *easyHandle, const QString &cookies, const QString &headersJson,
                                          const QStringList &extraLines = {});
