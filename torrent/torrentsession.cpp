/*
 * Wraps a single libtorrent session for the download tasks. Open builds it from tuned settings
 * with the caller's overlay on top, and close pauses it and drops every handle. The upload cap
 * reaches the live session only when its effective value changes. A task becomes
 * add_torrent_params from its stored resume data, magnet link or .torrent file, with sequential
 * mode, file priorities and manual control set, and the torrentHandles map from task ids to
 * handles serves the resume-data save, the file list, priority changes and reverse lookups from
 * alerts.
 */
#include "torrentsession.h"

#include "tasks/downloadtask.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <limits>

namespace lt = libtorrent;

namespace {

// Caps are held as qint64 but libtorrent's rate settings are ints, so a cap is clamped to this
// value.
constexpr qint64 kMaxRate = std::numeric_limits<int>::max();

// The libtorrent rate for a cap in bytes per second: 0 (none) below 1, at most what an int holds.
int rateFor(qint64 bytesPerSecond)
{
    // For example, 0 or -3 give 0, 65536 stays 65536, and 5000000000 is clamped to 2147483647.
    return bytesPerSecond >= 1 ? int(std::min(bytesPerSecond, kMaxRate)) : 0;
}

QString fromUtf8(const std::string &s)
{
    // Passing the size reads the whole std::string, embedded NUL bytes included.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString localPathOf(const QString &link)
{
    // Only links starting with file: are turned into local paths; anything else, such as a plain
    // path, only gets native separators.
    QString path = link;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(path).toLocalFile();
    return QDir::toNativeSeparators(path);
}

// The path libtorrent keeps for file `i`, with the torrent's top folder `oldName` replaced by
// `newName` (the layout renaming gives it); paths outside that folder stay.
QString renamedPath(const QString &path, const QString &oldName, const QString &newName)
{
    // Either separator is accepted. For example, oldName "Show", newName "Mine" and path
    // "Show/ep1.mkv" give "Mine/ep1.mkv", while "Other/x" and "ShowX/y" stay as they are.
    for (QChar sep : { QLatin1Char('/'), QLatin1Char('\\') }) {
        const QString prefix = oldName + sep;
        if (path.startsWith(prefix))
            return newName + sep + path.mid(prefix.size());
    }
    return path;
}

} // namespace

TorrentSession::TorrentSession() = default;

// Closing here pauses and releases the session before the object's members are destroyed.
TorrentSession::~TorrentSession()
{
    close();
}

// Starts from libtorrent's high_performance_seed preset and raises the limits on connections,
// peers and active torrents. The upload cap goes through rateFor, and only a nonzero cap switches
// to the rate-based choker. Open applies the caller's overlay on top of this pack.
lt::settings_pack TorrentSession::tunedSettings(qint64 uploadLimit)
{
    lt::settings_pack pack = lt::high_performance_seed();
    // Errors, peers, storage, trackers and status: what the tick and the resume-data save read.
    pack.set_int(lt::settings_pack::alert_mask,
        int(static_cast<std::uint32_t>(lt::alert_category::error | lt::alert_category::peer
            | lt::alert_category::storage | lt::alert_category::tracker | lt::alert_category::status)));
    pack.set_int(lt::settings_pack::connections_limit, 500);
    pack.set_int(lt::settings_pack::max_peerlist_size, 4000);
    pack.set_int(lt::settings_pack::active_downloads, 8);
    pack.set_int(lt::settings_pack::active_seeds, 4);
    pack.set_int(lt::settings_pack::active_limit, 16);
    pack.set_int(lt::settings_pack::active_checking, 8);
    // A one-second limit keeps close from waiting long on trackers for their stop announce.
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    pack.set_bool(lt::settings_pack::enable_dht, true);
    pack.set_bool(lt::settings_pack::enable_lsd, true);
    pack.set_int(lt::settings_pack::aio_threads, 8);
    pack.set_int(lt::settings_pack::checking_mem_usage, 2048);
    pack.set_int(lt::settings_pack::disk_io_write_mode, 0);
    pack.set_int(lt::settings_pack::disk_io_read_mode, 0);
    pack.set_int(lt::settings_pack::send_buffer_watermark, 524288);
    pack.set_int(lt::settings_pack::send_buffer_low_watermark, 16384);
    pack.set_int(lt::settings_pack::send_buffer_watermark_factor, 150);
    pack.set_int(lt::settings_pack::peer_turnover, 4);
    pack.set_int(lt::settings_pack::peer_turnover_cutoff, 90);
    // On start, resume data of incomplete torrents is taken as it is, without rechecking their
    // pieces.
    pack.set_bool(lt::settings_pack::no_recheck_incomplete_resume, true);
    pack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_enabled);
    pack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_enabled);
    pack.set_int(lt::settings_pack::allowed_enc_level, lt::settings_pack::pe_both);
    // Port 0 on every IPv4 and IPv6 interface lets the system pick a free port.
    pack.set_str(lt::settings_pack::listen_interfaces, "0.0.0.0:0,[::]:0");
    pack.set_int(lt::settings_pack::request_timeout, 60);
    pack.set_int(lt::settings_pack::peer_timeout, 120);
    const int rate = rateFor(uploadLimit);
    pack.set_int(lt::settings_pack::upload_rate_limit, rate);
    if (rate > 0)
        pack.set_int(lt::settings_pack::choking_algorithm, lt::settings_pack::rate_based_choker);
    return pack;
}

lt::settings_pack TorrentSession::loopbackSettings()
{
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    return pack;
}

// Copies into `into` each setting that `from` holds, and leaves the rest alone. Strings, ints and
// bools have separate index ranges and getters, so each range is walked on its own.
void TorrentSession::overlaySettings(const lt::settings_pack &from, lt::settings_pack &into)
{
    using sp = lt::settings_pack;
    for (int n = sp::string_type_base; n < sp::max_string_setting_internal; ++n) {
        if (from.has_val(n))
            into.set_str(n, from.get_str(n));
    }
    for (int n = sp::int_type_base; n < sp::max_int_setting_internal; ++n) {
        if (from.has_val(n))
            into.set_int(n, from.get_int(n));
    }
    for (int n = sp::bool_type_base; n < sp::max_bool_setting_internal; ++n) {
        if (from.has_val(n))
            into.set_bool(n, from.get_bool(n));
    }
}

// Returns false and changes nothing when a session already exists. The overlay is applied last, so
// its values win over the tuned ones. M_appliedUploadRate records the cap just built in, so
// updateUploadRate compares against the live value.
bool TorrentSession::open()
{
    if (m_session)
        return false;
    lt::settings_pack pack = tunedSettings(m_uploadLimit);
    overlaySettings(m_overlay, pack);
    m_session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
    // Counts every time a settings pack reaches a session, both at open and in applySettings.
    ++m_settingsApplications;
    m_appliedUploadRate = rateFor(m_uploadLimit);
    return true;
}

void TorrentSession::close()
{
    if (!m_session)
        return;
    m_session->pause();
    // Emptied so no handle of the session about to be destroyed stays in the map.
    torrentHandles.clear();
    // The destructor waits for libtorrent's threads; trackers get their stop within the timeout.
    m_session.reset();
}

void TorrentSession::applySettings(const lt::settings_pack &pack)
{
    // With no session open nothing is applied or counted; the next open builds its settings again
    // from m_uploadLimit and m_overlay.
    if (!m_session)
        return;
    m_session->apply_settings(pack);
    ++m_settingsApplications;
}

void TorrentSession::setUploadLimit(qint64 bytesPerSecond, bool anyDownloading)
{
    // A negative cap is stored as 0, which rateFor turns into no cap.
    m_uploadLimit = std::max<qint64>(0, bytesPerSecond);
    updateUploadRate(anyDownloading);
}

void TorrentSession::setBoostSeeding(bool boost, bool anyDownloading)
{
    m_boostSeeding = boost;
    updateUploadRate(anyDownloading);
}

// Boost lifts the cap only while nothing downloads; otherwise the user's cap applies. Nothing is
// sent when the target equals the last applied rate. For example, with a cap of 100000, boost on
// and nothing downloading, the target is 0 and the fixed-slots choker is used. Once a download
// starts, the target is 100000 with the rate-based choker.
void TorrentSession::updateUploadRate(bool anyDownloading)
{
    if (!m_session)
        return;
    const int target = (m_boostSeeding && !anyDownloading) ? 0 : rateFor(m_uploadLimit);
    if (target == m_appliedUploadRate)
        return;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::upload_rate_limit, target);
    if (target != 0) {
        pack.set_int(lt::settings_pack::choking_algorithm, lt::settings_pack::rate_based_choker);
    } else {
        pack.set_int(lt::settings_pack::choking_algorithm, lt::settings_pack::fixed_slots_choker);
        // -1 removes the limit on unchoke slots, so with no upload cap any number of peers can be
        // unchoked.
        pack.set_int(lt::settings_pack::unchoke_slots_limit, -1);
    }
    applySettings(pack);
    m_appliedUploadRate = target;
}

qint64 TorrentSession::taskIdForHandle(
    const QHash<qint64, lt::torrent_handle> &handles, const lt::torrent_handle &handle)
{
    // Handles compare by the torrent object they refer to, not by info-hash: a torrent added
    // again under the same hash is another torrent.
    for (auto it = handles.cbegin(); it != handles.cend(); ++it) {
        if (it.value() == handle)
            return it.key();
    }
    // Returns -1 when no task in the map holds this handle.
    return -1;
}

// True only when a task id is both in removingHashes with these info-hashes and listed in
// torrentsPendingRemoval. A hash left behind for a task no longer pending does not count.
bool TorrentSession::isBeingRemoved(const lt::info_hash_t &hashes) const
{
    for (auto it = removingHashes.cbegin(); it != removingHashes.cend(); ++it) {
        if (torrentsPendingRemoval.contains(it.key()) && it.value() == hashes)
            return true;
    }
    return false;
}

bool TorrentSession::isMagnet(const QString &link)
{
    return link.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive);
}

// A file: link becomes a local path. Every non-magnet result gets native separators, while magnet
// links keep their text unchanged.
QString TorrentSession::normalizedLink(const QString &input)
{
    QString link = input;
    if (link.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        link = QUrl(link).toLocalFile();
    if (!isMagnet(link))
        link = QDir::toNativeSeparators(link);
    return link;
}

// The first byte must be 'd', the start of a bencoded dictionary, before libtorrent parses
// anything, so an empty file or other content fails early. On any failure it returns null and,
// when error is given, writes a message, passing libtorrent's parse error text through.
std::shared_ptr<lt::torrent_info> TorrentSession::readTorrentFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Not a bencoded torrent file");
        return nullptr;
    }
    const QByteArray data = file.readAll();
    if (data.isEmpty() || data.at(0) != 'd') {
        if (error)
            *error = QStringLiteral("Not a bencoded torrent file");
        return nullptr;
    }
    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(data.constData(), data.size()), ec, lt::from_span);
    if (ec) {
        if (error)
            *error = fromUtf8(ec.message());
        return nullptr;
    }
    return info;
}

// Resume data that decodes supplies everything. Otherwise the magnet link or the .torrent file is
// the source, and a restored .torrent task without an info dict loads the file again to get its
// metadata. Restored reports which path was taken.
lt::add_torrent_params TorrentSession::createAddTorrentParams(DownloadTask *task, bool &restored) const
{
    lt::add_torrent_params params;
    restored = false;
    if (!task->resumeData.isEmpty()) {
        const QByteArray raw = QByteArray::fromBase64(task->resumeData.toLatin1());
        lt::error_code ec;
        lt::add_torrent_params read
            = lt::read_resume_data(lt::span<const char>(raw.constData(), raw.size()), ec);
        if (ec) {
            qWarning().noquote() << "[Torrent ResumeData] Failed to read resume data:"
                                 << fromUtf8(ec.message());
        } else {
            params = std::move(read);
            restored = true;
        }
    }
    const bool magnet = isMagnet(task->url);
    if (!restored) {
        if (magnet) {
            try {
                params = lt::parse_magnet_uri(task->url.toStdString());
            } catch (const std::exception &e) {
                qWarning().noquote() << "[Torrent] Failed to parse magnet URI for task" << task->id << ":"
                                     << e.what();
            }
        } else {
            QString error;
            if (auto info = readTorrentFile(localPathOf(task->url), &error))
                params.ti = std::move(info);
            else
                qWarning().noquote() << "[Torrent] Failed to load .torrent for task" << task->id << ":"
                                     << error;
        }
    } else if (!magnet && !params.ti) {
        if (auto info = readTorrentFile(localPathOf(task->url), nullptr))
            params.ti = std::move(info);
    }
    params.save_path = task->savePath.toStdString();
    // The store keeps no sequential flag; the resume data does, so the choice outlives a restart.
    if (restored && (params.flags & lt::torrent_flags::sequential_download))
        task->sequentialDownload = true;
    if (task->sequentialDownload)
        params.flags |= lt::torrent_flags::sequential_download;
    else
        params.flags &= ~lt::torrent_flags::sequential_download;
    // Auto-management is cleared so libtorrent's queue never starts or pauses the torrent on its
    // own; applyTorrentState does the same on the live handle.
    params.flags &= ~lt::torrent_flags::auto_managed;

    // Priorities requested for the task win, one per file index, each cast to a byte. Without
    // them, every file of known metadata gets the default priority.
    const QList<int> requested = torrentFilePriorities.value(task->id);
    params.file_priorities.clear();
    if (!requested.isEmpty()) {
        for (int p : requested)
            params.file_priorities.push_back(lt::download_priority_t(std::uint8_t(p)));
    } else if (params.ti) {
        params.file_priorities.assign(std::size_t(params.ti->num_files()), lt::default_priority);
    } else {
        params.file_priorities.assign(4, lt::default_priority);
    }
    return params;
}

void TorrentSession::applyTorrentState(lt::torrent_handle handle, bool run, bool recheck)
{
    if (!handle.is_valid())
        return;
    // Cleared again on the live handle so pause and resume here stay in control.
    handle.unset_flags(lt::torrent_flags::auto_managed);
    if (recheck)
        handle.force_recheck();
    if (run)
        handle.resume();
    else
        handle.pause();
}

// Gives the data the task's fileName. With several files, the top folder is renamed in each path;
// with one file, the file itself is renamed and keeps the old extension when the new name lacks
// it. For example, "movie.mkv" renamed to "Holiday" becomes "Holiday.mkv", and task->fileName is
// updated to match.
void TorrentSession::applyTorrentRenaming(DownloadTask *task, const lt::torrent_handle &handle)
{
    if (!task || !handle.is_valid())
        return;
    const std::shared_ptr<const lt::torrent_info> info = handle.torrent_file();
    if (!info)
        return;
    const QString oldName = fromUtf8(info->name());
    const QString newName = task->fileName;
    if (oldName.toUtf8() == newName.toUtf8())
        return;
    qWarning().noquote() << "[TORRENT RENAME] Renaming torrent files from" << oldName << "to" << newName;
    const lt::file_storage &fs = info->files();
    if (fs.num_files() > 1) {
        for (const lt::file_index_t i : fs.file_range()) {
            const QString path = fromUtf8(fs.file_path(i));
            const QString target = renamedPath(path, oldName, newName);
            if (target != path)
                handle.rename_file(i, target.toStdString());
        }
        return;
    }
    if (fs.num_files() != 1)
        return;
    const int dot = oldName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? oldName.mid(dot) : QString();
    QString target = newName;
    if (!ext.isEmpty() && !target.endsWith(ext))
        target += ext;
    handle.rename_file(lt::file_index_t(0), target.toStdString());
    task->fileName = target;
}

// Base64 carries the bencoded bytes in a QString; createAddTorrentParams reverses this with
// fromBase64 on the Latin-1 text.
QString TorrentSession::encodeResumeData(const lt::add_torrent_params &params)
{
    const std::vector<char> buf = lt::write_resume_data_buf(params);
    return QString::fromLatin1(QByteArray(buf.data(), qsizetype(buf.size())).toBase64());
}

// Blocks for up to timeoutMs. Each valid handle with metadata is asked for resume data including
// its info dict, and alerts are pumped until every request has answered with success or failure.
// Each success is handed to store with its task id.
void TorrentSession::persistAllResumeData(
    int timeoutMs, const std::function<void(qint64, const QString &)> &store)
{
    if (!m_session || torrentHandles.isEmpty())
        return;
    int pending = 0;
    for (const lt::torrent_handle &h : std::as_const(torrentHandles)) {
        if (!h.is_valid() || !h.status(lt::status_flags_t {}).has_metadata)
            continue;
        h.save_resume_data(lt::torrent_handle::save_info_dict);
        ++pending;
    }
    if (pending == 0)
        return;
    QElapsedTimer timer;
    timer.start();
    std::vector<lt::alert *> alerts;
    while (timer.elapsed() < timeoutMs) {
        // The wait lasts at most 100 ms so the deadline is checked regularly. Alerts other than
        // the two below are popped and dropped.
        m_session->wait_for_alert(std::chrono::milliseconds(100));
        m_session->pop_alerts(&alerts);
        for (lt::alert *a : alerts) {
            if (auto *saved = lt::alert_cast<lt::save_resume_data_alert>(a)) {
                const qint64 id = taskIdForHandle(saved->handle);
                if (id != -1)
                    store(id, encodeResumeData(saved->params));
                --pending;
            } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
                --pending;
            }
        }
        if (!alerts.empty() && pending <= 0)
            break;
    }
}

// Builds one map per file and skips pad files, so indexes are libtorrent's and may have gaps.
// Priority is 4 when the handle returns fewer entries than there are files. Progress is bytes done
// over size, capped at 1, and an empty file counts as done; for example, 512 of 2048 bytes gives
// 0.25.
QVariantList TorrentSession::files(qint64 taskId) const
{
    QVariantList list;
    if (!m_session)
        return list;
    const lt::torrent_handle handle = torrentHandles.value(taskId);
    if (!handle.is_valid())
        return list;
    const std::shared_ptr<const lt::torrent_info> info = handle.torrent_file();
    if (!info)
        return list;
    const std::vector<lt::download_priority_t> priorities = handle.get_file_priorities();
    std::vector<std::int64_t> progress;
    handle.file_progress(progress, lt::torrent_handle::piece_granularity);
    const lt::file_storage &fs = info->files();
    for (const lt::file_index_t i : fs.file_range()) {
        // Padding between files is libtorrent's, not the user's; indexes stay the torrent's.
        if (fs.pad_file_at(i))
            continue;
        const int index = static_cast<int>(i);
        const qint64 size = fs.file_size(i);
        const int priority = std::size_t(index) < priorities.size()
            ? int(static_cast<std::uint8_t>(priorities[std::size_t(index)]))
            : 4;
        double done = 0.0;
        if (size == 0)
            done = 1.0;
        else if (size > 0 && std::size_t(index) < progress.size())
            done = std::min(1.0, double(progress[std::size_t(index)]) / double(size));
        list.append(QVariantMap {
            { QStringLiteral("index"), index },
            { QStringLiteral("path"), fromUtf8(fs.file_path(i)) },
            { QStringLiteral("name"), fromUtf8(std::string(fs.file_name(i))) },
            { QStringLiteral("size"), size },
            { QStringLiteral("priority"), priority },
            { QStringLiteral("selected"), priority != 0 },
            { QStringLiteral("progress"), done },
        });
    }
    return list;
}

// Reads every current priority, changes one and writes the whole vector back. Indexes out of range
// and handles without metadata are ignored.
void TorrentSession::setFilePriority(qint64 taskId, int fileIndex, int priority)
{
    if (!m_session)
        return;
    const lt::torrent_handle handle = torrentHandles.value(taskId);
    if (!handle.is_valid() || !handle.torrent_file())
        return;
    std::vector<lt::download_priority_t> priorities = handle.get_file_priorities();
    if (fileIndex < 0 || std::size_t(fileIndex) >= priorities.size())
        return;
    priorities[std::size_t(fileIndex)] = lt::download_priority_t(std::uint8_t(priority));
    handle.prioritize_files(priorities);
}

// Tells whether a torrent's data is in savePath. For a magnet, or a .torrent that cannot be found
// or read, only the file named filename is checked. Otherwise, each file with a nonzero priority
// is mapped to the path its renamed layout gives it, and must exist.
bool TorrentSession::verifyTorrentFilesExist(
    const QString &torrentUrl, const QString &savePath, const QString &filename, const QList<int> &priorities)
{
    if (torrentUrl.isEmpty() || !QFileInfo(savePath).isDir())
        return false;
    const QDir dir(savePath);
    const bool targetExists = !filename.isEmpty() && QFileInfo::exists(dir.filePath(filename));
    if (isMagnet(torrentUrl))
        return targetExists;
    const QString path = torrentUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
        ? QUrl(torrentUrl).toLocalFile()
        : torrentUrl;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return targetExists;
    const std::shared_ptr<lt::torrent_info> info = readTorrentFile(path, nullptr);
    if (!info)
        return targetExists;
    // The layout the task's name gave the data: the top folder of several files, or the single
    // file, carries that name.
    const lt::file_storage &fs = info->files();
    const QString oldName = fromUtf8(info->name());
    for (const lt::file_index_t i : fs.file_range()) {
        const int index = static_cast<int>(i);
        // Padding exists only inside libtorrent, never on disk.
        if (fs.pad_file_at(i) || (index < priorities.size() && priorities.at(index) == 0))
            continue;
        QString rel = fromUtf8(fs.file_path(i));
        if (!filename.isEmpty()) {
            // A single file is looked for under filename itself; several files are looked for with
            // filename as their top folder.
            rel = fs.num_files() == 1 ? filename : renamedPath(rel, oldName, filename);
        }
        const QFileInfo fi(dir.filePath(rel));
        // A file the torrent holds empty exists empty; any other must hold data.
        if (!fi.isFile() || (fi.size() == 0 && fs.file_size(i) > 0))
            return false;
    }
    return true;
}
