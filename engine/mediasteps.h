#pragma once

#include <QtGlobal>

class DownloadTask;

// The steps of a download's end that need ffmpeg: merging a video task's separate streams and
// converting a download to MP3. The media side carries them out and ends the task through the
// engine (DownloadEngine::reportCompleted, reportFailure, resolveAgain); its owner hands them to
// the engine once (DownloadEngine::setMediaSteps). An engine without them fails such downloads,
// keeping what they received.
class MediaSteps
{
public:
    virtual ~MediaSteps() = default;

    // `task` has its video and audio streams on disk: merge, verify, complete or fall back.
    virtual void mergeStreams(DownloadTask *task) = 0;
    // `task` has its audio in its ".part" file: convert it into the MP3 at its final path.
    virtual void convertToMp3(DownloadTask *task) = 0;
    // The user stopped task `taskId` (its status says how): end its ffmpeg run, if any, waiting
    // up to `waitMs` for it.
    virtual void stopRun(qint64 taskId, int waitMs) = 0;
};
