#pragma once

#include "engine/mediasteps.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

class DownloadEngine;
class DownloadTask;
class QThread;

// The ffmpeg steps of a download's end. Merges a video task's separate streams into one file,
// verifies the merged file on a thread of its own before it replaces anything, and sends a task
// whose file fails back to resolution for another quality until its budget is spent; converts
// ".mp3" downloads to MP3 at 320 kbit/s. Every ffmpeg child is listed in the journal the engine
// reaps at its next start. A child of the engine; lives on the GUI thread.
class StreamMerger : public QObject, public MediaSteps
{
    Q_OBJECT
public:
    explicit StreamMerger(DownloadEngine *engine);
    ~StreamMerger() override;

    // The ffmpeg program to run instead of the one looked up (an absolute path; empty: look it up).
    void setFfmpegProgram(const QString &program) { m_program = program; }
    // The ffmpeg program: the override, else one next to the program or in the data folder,
    // else the one the search path names, as an absolute path; empty when there is none.
    QString ffmpegProgram() const;

    void mergeStreams(DownloadTask *task) override;
    void convertToMp3(DownloadTask *task) override;
    void stopRun(qint64 taskId, int waitMs) override;

    // True when `file` has a video and an audio stream and its first video frame decodes;
    // otherwise false with `error` set. Blocks for up to 20 s; for a verification thread.
    static bool verifyStreams(const QString &program, const QString &file, QString &error);
    // The ffmpeg arguments that merge `video` and `audio` into `output`.
    static QStringList mergeArguments(const QString &video, const QString &audio, const QString &output,
        const QString &audioCodec, bool remuxToH264);
    // The output position in seconds of the last "time=" entry of ffmpeg's diagnostic output;
    // false when there is none or it does not read (N/A).
    static bool lastTimePosition(const QByteArray &errorOutput, double *seconds);
    // How long an ffmpeg run over `inputBytes` may take before it counts as stalled.
    static int watchdogMs(qint64 inputBytes);

    // The journal lines of the ffmpeg children that run.
    static void registerPid(qint64 pid);
    static void unregisterPid(qint64 pid);

private:
    QProcess *newRun(qint64 taskId, qint64 inputBytes, const char *stallWarning);
    void watchInJournal(QProcess *process);
    void onMergeFailed(qint64 taskId, const QString &message);
    void startVerification(qint64 taskId, const QString &program, const QString &merged);
    void onVerified(qint64 taskId, const QString &merged, bool ok, const QString &error);
    void retryOtherQuality(DownloadTask *task, const QString &error);

    DownloadEngine *m_engine;
    QString m_program;
    QHash<qint64, QProcess *> m_runs;
    QList<QThread *> m_verifyThreads;
};
