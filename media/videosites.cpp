/*
 * Answers questions about the supported video sites from fixed tables. Page patterns are
 * case-insensitive substrings of the URL text, and host lists are matched exactly or by subdomain.
 * The page and task checks build on matchesSite, and the host checks build on hostIsOrUnder
 * through hostInList. youtubeReextractUrl and youtubePageUrl both try the page URL stored in the
 * task's request headers before its original URL. engineRules wraps three of these functions in
 * one static object for the download engine, and no state is kept between calls.
 */
#include "videosites.h"

#include "engine/downloadengine.h"
#include "engine/videositerules.h"
#include "tasks/downloadtask.h"

#include <QLatin1String>
#include <QUrl>
#include <QUrlQuery>

namespace {

struct SitePattern
{
    QLatin1String text;
    // When false, the pattern still marks a task as coming from a site, but it never makes a URL a
    // watch page.
    bool watch; // a page whose media can be extracted again
};

// Tested in order; each is a case-insensitive substring of the whole URL text.
const SitePattern kSitePatterns[] = {
    { QLatin1String("youtube.com/watch"), true },
    { QLatin1String("youtu.be/"), true },
    { QLatin1String("youtube.com/shorts"), true },
    { QLatin1String("youtube.com/playlist"), false },
    { QLatin1String("facebook.com"), true },
    { QLatin1String("fb.watch"), true },
    { QLatin1String("fb.com"), true },
    { QLatin1String("instagram.com"), true },
    { QLatin1String("tiktok.com"), true },
};

// Hosts whose links may be video-site pages or their media streams: the main site, its short
// links and its stream host; the social network, its two short domains and its delivery host;
// the photo network and its delivery host; the short-video network and its three delivery hosts.
const char *const kVideoHosts[] = { "youtube.com", "youtu.be", "googlevideo.com", "facebook.com", "fb.watch",
    "fb.com", "fbcdn.net", "instagram.com", "cdninstagram.com", "tiktok.com", "tiktokcdn.com", "tiktokv.com",
    "tiktokcdn-us.com" };

// The video sites the extractor accepts, in the order it documents them.
const char *const kAllowed[]
    = { "youtube.com", "youtu.be", "facebook.com", "fb.watch", "fb.com", "instagram.com", "tiktok.com" };

// Hosts that youtubePageUrl and historyVideoId treat specially; each is matched with
// hostIsOrUnder, so subdomains count too.
const char kMainSite[] = "youtube.com";
const char kShortLinks[] = "youtu.be";
const char kOtherVideoSite[] = "vimeo.com";

bool matchesSite(const QString &url, bool watchOnly)
{
    if (url.isEmpty())
        return false;
    for (const SitePattern &p : kSitePatterns) {
        if ((!watchOnly || p.watch) && url.contains(p.text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The array is taken by reference, so N is deduced from the table and no end marker is needed.
template <std::size_t N> bool hostInList(const QString &host, const char *const (&list)[N])
{
    for (const char *domain : list) {
        if (qv::media::hostIsOrUnder(host, domain))
            return true;
    }
    return false;
}

// Stateless adapter that forwards to the free functions below; engineRules hands out one static
// instance of it.
class Rules final : public VideoSiteRules
{
public:
    bool isWatchUrl(const QString &url) const override { return qv::media::isYoutubeWatchUrl(url); }
    QString reextractUrl(const DownloadTask *task) const override
    {
        return qv::media::youtubeReextractUrl(task);
    }
    bool isVideoSiteTask(const DownloadTask *task) const override { return qv::media::taskIsYoutube(task); }
};

} // namespace

namespace qv::media {

bool hostIsOrUnder(const QString &host, const char *domain)
{
    // The comparison is exact in letter case, so callers lower-case the host first. The leading
    // dot keeps "notyoutube.com" from counting as under "youtube.com".
    const QLatin1String d(domain);
    return host == d || host.endsWith(QLatin1Char('.') + d);
}

bool isYoutubeWatchUrl(const QString &url)
{
    return matchesSite(url, true);
}

QString youtubeReextractUrl(const DownloadTask *task)
{
    if (!task)
        return QString();
    // The header page wins over the original URL whenever both are watch pages.
    const QString page = DownloadEngine::qvHeaderValue(task->headersJson, QStringLiteral("__qv_page_url"));
    if (isYoutubeWatchUrl(page))
        return page;
    if (isYoutubeWatchUrl(task->originalUrl))
        return task->originalUrl;
    return QString();
}

bool taskIsYoutube(const DownloadTask *task)
{
    if (!task || task->isTorrent)
        return false;
    // The original URL is tested before the current URL. The last fallback also accepts a task
    // whose only tie to a site is a watch page named in its headers.
    if (!task->originalUrl.isEmpty() && matchesSite(task->originalUrl, false))
        return true;
    if (matchesSite(task->url, false))
        return true;
    return !youtubeReextractUrl(task).isEmpty();
}

bool isVideoHost(const QString &host)
{
    return hostInList(host, kVideoHosts);
}

bool isAllowedExtractorHost(const QString &host)
{
    // Lower-cases here because hostIsOrUnder is case-sensitive; isVideoHost instead expects a
    // lower-case host from its caller.
    return hostInList(host.toLower(), kAllowed);
}

QString youtubePageUrl(const DownloadTask *task)
{
    // Header page first, then original URL. The first candidate that parses strictly, has an
    // accepted host and has a video path is returned.
    QStringList candidates;
    const QString page = DownloadEngine::qvHeaderValue(task->headersJson, QStringLiteral("__qv_page_url"));
    if (!page.isEmpty())
        candidates << page;
    candidates << task->originalUrl;
    for (const QString &candidate : std::as_const(candidates)) {
        const QUrl url(candidate, QUrl::StrictMode);
        const QString host = url.host().toLower();
        if (!url.isValid() || host.isEmpty() || !isAllowedExtractorHost(host))
            continue;
        const QString path = url.path();
        if ((hostIsOrUnder(host, kShortLinks) && path.size() > 1)
            || (hostIsOrUnder(host, kMainSite)
                && (path.startsWith(QLatin1String("/watch")) || path.startsWith(QLatin1String("/shorts")))))
            return candidate;
    }
    return QString();
}

QString historyVideoId(const QString &link)
{
    // Tolerant parsing lets loosely typed history links still yield a host; host and path are
    // fully decoded before they are compared.
    const QUrl url(link, QUrl::TolerantMode);
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    const QString path = url.path(QUrl::FullyDecoded);
    if (hostIsOrUnder(host, kMainSite)) {
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("v")))
            return query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        if (path.startsWith(QLatin1String("/embed/")) || path.startsWith(QLatin1String("/v/")))
            return path.section(QLatin1Char('/'), -1);
        return QString();
    }
    // These hosts put the id first in the path: mid(1) drops the leading slash, so "/abc/extra"
    // gives "abc".
    if (hostIsOrUnder(host, kShortLinks) || hostIsOrUnder(host, kOtherVideoSite))
        return path.mid(1).section(QLatin1Char('/'), 0, 0);
    return QString();
}

const VideoSiteRules &engineRules()
{
    // Function-local static, built on first use and shared by every caller.
    static const Rules rules;
    return rules;
}

} // namespace qv::media
