#pragma once

#include <QObject>
#include <QSet>
#include <QVariantList>

class Database;
class DownloadEngine;
class Preferences;

// The controller's torrent side: it keeps the engine's torrent session in step with the
// preferences (support on or off, upload cap and boost, seeding), turns the import window's
// choice into a torrent task, and runs the torrent start queue under "torrent/maxActive".
class TorrentService : public QObject
{
    Q_OBJECT
public:
    // `loopbackOnly`: the session listens on 127.0.0.1 only and asks no one for peers (tests).
    TorrentService(Preferences &prefs, DownloadEngine &engine, Database &db, bool loopbackOnly,
        QObject *parent = nullptr);

    // Adds `link` (a magnet link or a local .torrent path) into `folder`; the task starts now, waits
    // in the start queue or stays paused. The id of the task (new or found), or -1.
    qint64 start(const QString &link, const QString &folder, const QVariantList &selectedFileIndices,
        bool sequential, bool forceFresh, bool autoStart, bool queueIt);
    // Live torrent tasks in Preparing, Downloading, Reconnecting, Resuming or Merging.
    int activeCount() const;
    // Starts queued torrents, oldest first, while fewer than the limit are active.
    void processQueue();
    // The daily start time: every live torrent that is Queued or Paused becomes Queued and joins the
    // start queue. How many did.
    int requeuePaused();
    void forceRecheck(qint64 id);
    qint64 totalDownloadSpeed() const;
    qint64 totalUploadSpeed() const;

    // Ids waiting for a free slot. Not stored: after a restart queued torrents stay Queued.
    QSet<qint64> startQueue;

signals:
    void tasksChanged();

private:
    void applyUploadLimit();
    void applySupport();
    void applySeeding();

    Preferences &m_prefs;
    DownloadEngine &m_engine;
    Database &m_db;
};
