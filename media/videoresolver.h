#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

class DownloadEngine;
class DownloadTask;

// Resolves a video-site task: runs the extractor on the task's page, picks one format for the
// requested quality, writes its stream URLs, codecs and stream files into the task and hands the
// task back to the engine, which downloads it. Every failure ends the task through the engine
// (Failed, stored, announced). Lives on the GUI thread.
class VideoResolver : public QObject
{
    Q_OBJECT
public:
    // `processes`: the running extractor of each task id, shared with the owner, which may take
    // one out and kill it (a pause); not owned and it must outlive this object.
    VideoResolver(DownloadEngine *engine, QHash<qint64, QProcess *> *processes, QObject *parent = nullptr);

    // Whether social-site videos are turned into MP4 files with H.264 video (read on each
    // resolution; default true).
    void setForceMp4(std::function<bool()> forceMp4) { m_forceMp4 = std::move(forceMp4); }
    // How long an extractor may run before it is killed and the task fails (120 s).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    void resolve(qint64 taskId);

    // The index in `formats` of the format to download for the requested video quality `vq` and
    // audio format `aq`; -1 when the list is empty.
    static int chooseFormat(
        const QJsonArray &formats, const QString &vq, const QString &aq, bool isVideoDownload);

signals:
    // The task's fields changed (resolved or failed).
    void taskChanged(qint64 taskId);

private:
    void onFinished(qint64 taskId, QProcess *process, QProcess::ExitStatus status);
    void fail(DownloadTask *task, const QString &error);
    void applyFormat(DownloadTask *task, const QJsonObject &answer, QJsonArray formats, QJsonObject chosen);

    DownloadEngine *m_engine;
    QHash<qint64, QProcess *> *m_processes;
    std::function<bool()> m_forceMp4;
    int m_timeoutMs = 120000;
};
