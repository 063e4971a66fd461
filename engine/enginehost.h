#pragma once

#include <QString>

// What the engine asks of the program that owns it. The owner sets it once (setHost). An engine
// without a host works as the command-line tools need: torrents may seed, the quality of a video
// never falls back, no task is being resolved elsewhere, and nobody is asked for fresh links.
class EngineHost
{
public:
    virtual ~EngineHost() = default;

    // The user has not switched seeding off.
    virtual bool seedingAllowed() const = 0;
    // A video whose chosen quality fails may fall back to another.
    virtual bool qualityFallbackAllowed() const = 0;
    // A video-site task is being resolved outside the engine (its extractor runs).
    virtual bool isResolving(qint64 taskId) const = 0;
    // The download of `taskId` needs a fresh link: its current one and why.
    virtual void askForFreshLink(qint64 taskId, const QString &url, const QString &error) = 0;
};
