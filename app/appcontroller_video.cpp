// The controller's video-site side. This build carries no extractor program, so metadata runs,
// video downloads from extracted streams and the extractor's self-update end at once with a
// failure the window can show, and a video task waiting for its media URLs fails with the
// reason instead of waiting forever.

#include "app/appcontroller.h"

#include "engine/downloadengine.h"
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

// PLACEHOLDER(media): the extractor's resolve run that fills in a video task's media URLs.
void AppController::resolveYoutubeTask(qlonglong taskId)
{
    // The engine asks while it is still announcing the task; the answer comes once it is done,
    // as an extractor's answer would.
    QTimer::singleShot(0, this, [this, taskId, asked = QPointer<DownloadTask>(engine->task(taskId))] {
        DownloadTask *task = engine->task(taskId);
        if (!task || task != asked || task->status != DownloadTask::Preparing)
            return;
        qWarning() << "[AppController] cannot resolve video task" << taskId << "- no extractor in this build";
        task->status = DownloadTask::Failed;
        task->errorText = tr("Video extraction is not available in this build.");
        database->saveTask(task);
        taskModel->refreshTask(taskId);
        emit tasksChanged();
    });
}
