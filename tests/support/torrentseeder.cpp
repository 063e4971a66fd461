/*
 * Builds a torrent from random files and seeds it from a separate libtorrent session on loopback.
 * writeRandomFile makes the content. The constructor sets up the session, then seed writes the
 * files, saves the .torrent and adds it, filling the hashes and magnet that the accessors return.
 */
#include "torrentseeder.h"

#include "torrent/torrentsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <iterator>

namespace lt = libtorrent;

namespace qv::test {

bool writeRandomFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Each 1 MiB chunk is refilled in full, but only n bytes are written: 2.5 MiB is written as 1
    // MiB, 1 MiB, then 0.5 MiB.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

TorrentSeeder::TorrentSeeder(const lt::settings_pack &settings)
{
    lt::settings_pack pack = TorrentSession::loopbackSettings();
    // This session enables no alert categories.
    pack.set_int(lt::settings_pack::alert_mask, 0);
    // Caller settings are applied last, so they override the loopback defaults and the zero alert
    // mask.
    TorrentSession::overlaySettings(settings, pack);
    m_session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
}

TorrentSeeder::~TorrentSeeder()
{
    m_session->pause();
}

bool TorrentSeeder::seed(
    const QString &folder, const QString &name, const QList<qint64> &sizes, const QString &torrentPath)
{
    const QDir dir(folder);
    // One size gives a single file at folder/name; more sizes give folder/name/file0.bin,
    // file1.bin and so on, and add_files below accepts either shape from the same path.
    if (sizes.size() == 1) {
        if (!writeRandomFile(dir.filePath(name), sizes.first()))
            return false;
    } else {
        for (int i = 0; i < sizes.size(); ++i) {
            if (!writeRandomFile(dir.filePath(name + QStringLiteral("/file%1.bin").arg(i)), sizes.at(i)))
                return false;
        }
    }
    lt::file_storage fs;
    lt::add_files(fs, dir.filePath(name).toStdString());
    lt::create_torrent creator(fs);
    lt::error_code ec;
    // Hashes are read relative to folder, because the paths in the storage begin at name.
    lt::set_piece_hashes(creator, folder.toStdString(), ec);
    if (ec)
        return false;
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), creator.generate());
    QFile out(torrentPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(buf.data(), qint64(buf.size())) != qint64(buf.size()))
        return false;
    out.close();

    lt::add_torrent_params params;
    // Parsed from the same bytes written to torrentPath, so the seeded torrent matches the saved
    // file.
    params.ti
        = std::make_shared<lt::torrent_info>(lt::span<const char>(buf.data(), buf.size()), ec, lt::from_span);
    if (ec)
        return false;
    params.save_path = folder.toStdString();
    // seed_mode treats the files as complete without checking them; clearing paused and
    // auto_managed starts seeding at once.
    params.flags |= lt::torrent_flags::seed_mode;
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    m_hashes = params.ti->info_hashes();
    m_magnet = QString::fromStdString(lt::make_magnet_uri(*params.ti));
    m_handle = m_session->add_torrent(std::move(params), ec);
    return !ec && m_handle.is_valid();
}

int TorrentSeeder::port() const
{
    return m_session->listen_port();
}

QString TorrentSeeder::magnet() const
{
    return m_magnet + QStringLiteral("&x.pe=127.0.0.1:%1").arg(port());
}

} // namespace qv::test
