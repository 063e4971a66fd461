// The controller's video-site side. A video task waiting for its media URLs is resolved through
// the extractor program. Metadata runs, video downloads from extracted streams and the
// extractor's self-update are not built yet: they end at once with a failure the window can show.

#include "app/appcontroller.h"

#include "engine/downloadengine.h"
#include "media/videoresolver.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QPointer>
#include <QTimer>

// PLACEHOLDER(media): the extractor's metadata run for a video or playlist page.
void AppController::startVideoExtraction(const QString &url, const QString &cookies)
{
    Q_UNUSED(cookies)
    qInfo().noquote() << "[AppController] video extraction unavailable in this build:" << url;
    emit videoExtractionFailed(tr("Video extraction is not available in this build."));
}

// PLACEHOLDER(media): stored video-site tasks from the streams the metadata run chose.
void AppController::startVideoDownload(const QString &rawTitle, const QString &videoUrl,
    const QString &audioUrl, const QString &ext, const QString &savePath, const QString &cookies)
{
    Q_UNUSED(videoUrl)
    Q_UNUSED(audioUrl)
    Q_UNUSED(ext)
    Q_UNUSED(savePath)
    Q_UNUSED(cookies)
    qInfo().noquote() << "[AppController] video download not created (no extractor in this build):"
                      << rawTitle;
}

// PLACEHOLDER(media): the extractor's self-update.
void AppController::updateYtDlp()
{
    qInfo() << "[AppController] extractor update unavailable: no extractor in this build";
    emit ytDlpUpdateCompleted(false, tr("There is no extractor to update in this build."));
}

// The extractor's resolve run that fills in a video task's media URLs.
void AppController::resolveYoutubeTask(qlonglong taskId)
{
    auto *resolver = findChild<VideoResolver *>(QString(), Qt::FindDirectChildrenOnly);
    if (!resolver) {
        resolver = new VideoResolver(engine, &resolveProcesses, this);
        resolver->setForceMp4([this] { return youtubeForceMp4(); });
        connect(resolver, &VideoResolver::taskChanged, this, [this](qint64 id) {
            taskModel->refreshTask(id);
            emit tasksChanged();
        });
    }
    // The engine asks while it is still announcing the task; the resolution begins once it is
    // done, so a failure found at once is not announced inside that announcement.
    QTimer::singleShot(
        0, resolver, [this, resolver, taskId, asked = QPointer<DownloadTask>(engine->task(taskId))] {
            DownloadTask *task = engine->task(taskId);
            if (task && task == asked && task->status == DownloadTask::Preparing)
                resolver->resolve(taskId);
        });
}
