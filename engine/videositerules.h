#pragma once

#include <QString>

class DownloadTask;

// What the engine asks about supported video sites. A task from one is resolved by the media
// side before each start, is extracted again when its media links expire, and restarts from zero
// where a plain download would ask for a fresh link. The media side holds the site lists and
// answers; its owner hands the answers to the engine once (DownloadEngine::setVideoSiteRules).
// An engine without them treats every task as a plain HTTP download.
//
// Every answer is a pure function of its arguments: it may be asked from any thread.
class VideoSiteRules
{
public:
    virtual ~VideoSiteRules() = default;

    // `url` is a page whose media can be extracted again.
    virtual bool isWatchUrl(const QString &url) const = 0;
    // The page the media of `task` can be extracted from again; empty when there is none.
    virtual QString reextractUrl(const DownloadTask *task) const = 0;
    // `task` comes from a supported video site (never a torrent).
    virtual bool isVideoSiteTask(const DownloadTask *task) const = 0;
};
