#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <functional>
#include <memory>

class DownloadTask;

// The one libtorrent session of the program, or none while torrent support is off, and the
// registry of which task owns which torrent. It knows torrents and task records, never the
// engine: the engine drives it from the GUI thread and turns what it learns into task states and
// signals. libtorrent's own threads stay inside the session; the program hears from them only
// through the alerts the GUI thread pops.
class TorrentSession
{
public:
    TorrentSession();
    ~TorrentSession();

    TorrentSession(const TorrentSession &) = delete;
    TorrentSession &operator=(const TorrentSession &) = delete;

    // The session, null while torrent support is off.
    libtorrent::session *session() const { return m_session.get(); }
    bool isRunning() const { return m_session != nullptr; }

    // Creates the session with the tuned settings (nothing when one exists). Returns true when it
    // created one.
    bool open();
    // Pauses and destroys the session; the handles go with it. Priorities and pending removals
    // stay, so that a later session finds what this run asked for.
    void close();

    // The tuned settings, with the upload cap of `uploadLimit` bytes per second (0: none).
    static libtorrent::settings_pack tunedSettings(qint64 uploadLimit);
    // Settings laid over the tuned ones each time a session is created: a seam for tests and tools
    // that must keep the session on loopback (no DHT, no local discovery, no port mapping).
    void setSettingsOverlay(const libtorrent::settings_pack &overlay) { m_overlay = overlay; }
    // Copies every value `from` holds into `into`.
    static void overlaySettings(const libtorrent::settings_pack &from, libtorrent::settings_pack &into);
    // That overlay for loopback: listen on 127.0.0.1 only, no DHT, local discovery or port mapping.
    static libtorrent::settings_pack loopbackSettings();
    // How many settings packs were applied to the session so far (the creation counts as one).
    int settingsApplications() const { return m_settingsApplications; }

    // Upload policy: the user's cap and boost seeding. Each setter re-applies the policy, which
    // needs to know whether some torrent task is downloading right now.
    void setUploadLimit(qint64 bytesPerSecond, bool anyDownloading);
    void setBoostSeeding(bool boost, bool anyDownloading);
    qint64 uploadLimit() const { return m_uploadLimit; }
    bool boostSeeding() const { return m_boostSeeding; }
    int appliedUploadRateLimit() const { return m_appliedUploadRate; }
    // Applies the upload rate the policy asks for when it differs from the one applied last.
    void updateUploadRate(bool anyDownloading);

    // Registry: task id to the handle of its torrent, the file priorities asked for at add time,
    // and the ids whose torrent is leaving the session.
    QHash<qint64, libtorrent::torrent_handle> torrentHandles;
    QHash<qint64, QList<int>> torrentFilePriorities;
    QSet<qint64> torrentsPendingRemoval;
    // The info-hashes of those torrents: the session forgets a torrent as soon as it is asked to
    // remove it, well before the removal is done and reported.
    QHash<qint64, libtorrent::info_hash_t> removingHashes;
    // True when a torrent with `hashes` is still leaving the session.
    bool isBeingRemoved(const libtorrent::info_hash_t &hashes) const;
    // The last status of every torrent, by task id, as the update alerts (or, before its first one,
    // the torrent itself) gave it.
    QHash<qint64, libtorrent::torrent_status> statusUpdates;

    // The first task id whose handle refers to the same torrent as `handle`, or -1.
    static qint64 taskIdForHandle(
        const QHash<qint64, libtorrent::torrent_handle> &handles, const libtorrent::torrent_handle &handle);
    qint64 taskIdForHandle(const libtorrent::torrent_handle &handle) const
    {
        return taskIdForHandle(torrentHandles, handle);
    }

    // The parameters to add `task`'s torrent with: from its resume data when that reads (then
    // `restored` is true), else from its magnet link or .torrent file.
    libtorrent::add_torrent_params createAddTorrentParams(DownloadTask *task, bool &restored) const;
    // Leaves libtorrent's queueing, optionally rechecks, then runs or pauses.
    static void applyTorrentState(libtorrent::torrent_handle handle, bool run, bool recheck);
    // Gives the torrent's top folder (several files) or its single file the task's name; a single
    // file keeps its extension and the task's name takes it too.
    static void applyTorrentRenaming(DownloadTask *task, const libtorrent::torrent_handle &handle);

    // Resume data as it is stored in a task: Base64 of libtorrent's bencoded dictionary.
    static QString encodeResumeData(const libtorrent::add_torrent_params &params);

    // Asks every torrent with metadata for resume data and hands each answer that arrives within
    // `timeoutMs` to `store` (task id, encoded data). Blocks the calling thread meanwhile.
    void persistAllResumeData(int timeoutMs, const std::function<void(qint64, const QString &)> &store);

    // The files of a task's torrent (index, path, name, size, priority, selected, progress).
    QVariantList files(qint64 taskId) const;
    void setFilePriority(qint64 taskId, int fileIndex, int priority);

    // Reads a .torrent file; null with `error` set when it cannot be read or is no torrent.
    static std::shared_ptr<libtorrent::torrent_info> readTorrentFile(const QString &path, QString *error);
    // A link or path as a torrent task stores it: a "file:" URL becomes a local path, paths get
    // native separators, magnet links stay as they are.
    static QString normalizedLink(const QString &input);
    static bool isMagnet(const QString &link);
    // Whether the data of the torrent `torrentUrl` names lies complete in `savePath`, under the
    // name `filename` the task gave it. Files the user did not select (priority 0 in
    // `priorities`) are not asked for; a file of zero length counts when it exists.
    static bool verifyTorrentFilesExist(const QString &torrentUrl, const QString &savePath,
        const QString &filename, const QList<int> &priorities = {});

private:
    void applySettings(const libtorrent::settings_pack &pack);

    std::unique_ptr<libtorrent::session> m_session;
    libtorrent::settings_pack m_overlay;
    int m_settingsApplications = 0;
    qint64 m_uploadLimit = 0;
    bool m_boostSeeding = false;
    int m_appliedUploadRate = 0;
};
