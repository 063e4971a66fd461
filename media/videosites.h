#pragma once

#include <QString>

class DownloadTask;
class VideoSiteRules;

// Everything the program knows about the supported video sites: their hosts, the URL patterns
// of their pages and which page a task's media can be extracted from again. Pure functions of
// their arguments, safe on any thread.
namespace qv::media {

// True when `host` is `domain` or one of its subdomains ("m.youtube.com" is under "youtube.com",
// "notyoutube.com" is not). `host` is expected lower-case, as QUrl gives it.
bool hostIsOrUnder(const QString &host, const char *domain);

// A page whose media can be extracted again: `url` contains, in any letter case, a watch,
// short-link or shorts page of the main site or any page of the other sites. Playlist pages are
// not watch pages.
bool isYoutubeWatchUrl(const QString &url);

// The page the media of `task` can be extracted from again: the page its request headers name
// ("__qv_page_url"), else its original URL, whichever is a watch page first; empty when neither
// is one (and for a null task).
QString youtubeReextractUrl(const DownloadTask *task);

// `task` comes from a supported video site: its original URL or its URL contains a site pattern
// (playlist pages included), or it has a page to extract again. Never a torrent.
bool taskIsYoutube(const DownloadTask *task);

// `host` (lower-case) serves video-site pages or their media streams, content-delivery hosts
// included: what makes a link handed to the intake a video-site candidate.
bool isVideoHost(const QString &host);

// `host` (any case) belongs to a site the extractor program accepts, or to a subdomain of one.
bool isAllowedExtractorHost(const QString &host);

// The page the subtitles of `task` can be fetched from: the first of its header page and its
// original URL that is a watch or shorts page of the main site or a short link to a video.
// Empty when there is none.
QString youtubePageUrl(const DownloadTask *task);

// The video id the download history keeps for `link`: the main site's "v" query value or the
// last element of an embed path, the first path element of a short link or of the other video
// host the history knows; empty for every other link.
QString historyVideoId(const QString &link);

// The same knowledge in the form the download engine asks for it.
const VideoSiteRules &engineRules();

} // namespace qv::media
