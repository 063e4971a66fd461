#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Database;
class DownloadEngine;
class FileNaming;
class LinkRefresh;
class Preferences;
class SaveFolders;
class TaskListModel;

// Download intake: a requested URL made into a task (or handed to the task that waits for a
// fresh link, or to the torrent side), and the requests that arrive from outside the window:
// browser intercepts, arguments of a second start and the program's own link scheme.
class DownloadIntake : public QObject
{
    Q_OBJECT

public:
    // `nowMs`: the clock of the intercept duplicate filter (milliseconds since the epoch).
    DownloadIntake(Preferences &prefs, Database &store, DownloadEngine &engine, TaskListModel &list,
        const FileNaming &naming, const SaveFolders &folders, LinkRefresh &refresh,
        std::function<qint64()> nowMs, QObject *parent = nullptr);

    // How a browser is started for the program's own link scheme (the desktop layer's detached
    // start; without one, QProcess's).
    using StartProgram = std::function<bool(const QString &program, const QStringList &arguments)>;
    void setProgramStarter(StartProgram start) { startProgram = std::move(start); }

    // The id of the new task, of the task that took the URL as its fresh link, or -1 when
    // nothing was added (pledge not accepted, the torrent side took it, not an http link).
    qint64 addDownload(const QString &url, const QString &filename = QString(),
        const QString &savePath = QString(), bool autoStart = true, const QString &cookies = QString(),
        const QString &headersJson = QString(), const QString &audioUrl = QString());
    void onUrlIntercepted(const QString &url, const QString &filename, qint64 sizeHint,
        const QString &cookies, const QString &headersJson, const QString &mediaType,
        const QString &audioUrl = QString());
    void onArgumentsReceived(const QStringList &args);
    void handleCustomUrl(const QString &urlStr);

    // Torrent routing: whether input belongs to the torrent side, and magnet links and file
    // URLs made into what the import takes.
    static bool isTorrentRoute(const QString &filePath, const QString &url, const QString &contentType);
    static QString cleanTorrentPathOrMagnet(const QString &input);
    // True when the torrent side took the input; the caller then stops.
    bool checkAndHandleTorrent(const QString &url, const QString &filename, const QString &cookies,
        const QString &headersJson, const QString &contentType);
    void safeEmitShowTorrentImportDialog(const QString &torrentPathOrMagnet);

signals:
    // A task was created; its post-queue action may fire once everything is done.
    void downloadAdded(qlonglong taskId);
    void tasksChanged();
    void showRequested();
    // A notice for the window and the tray.
    void notification(const QString &title, const QString &message);
    void showAddDialog(const QString &url, const QString &suggestedFilename, qlonglong sizeHint,
        const QString &cookies, const QString &headersJson, const QString &audioUrl);
    void playlistIntercepted(const QString &url, const QString &cookies);
    void showTorrentImportDialog(const QString &torrentPathOrMagnet);

private:
    // Ends the wait and hands `url` to the waiting task `taskId`.
    void handOverRefreshedUrl(qint64 taskId, const QString &url, const QString &cookies,
        const QString &headersJson, const char *logText);

    Preferences &prefs;
    Database &store;
    DownloadEngine &engine;
    TaskListModel &list;
    const FileNaming &naming;
    const SaveFolders &folders;
    LinkRefresh &refresh;
    std::function<qint64()> nowMs;
    StartProgram startProgram;
    // Milliseconds since the epoch by the clock given (the system's when none was).
    qint64 now() const;
    // The last intercept that passed the duplicate filter.
    QString lastInterceptUrl;
    qint64 lastInterceptTime = 0;
};
