#pragma once

#include <QList>
#include <QString>

#include <libtorrent/info_hash.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <memory>

namespace qv::test {

// A second, plain libtorrent session that seeds a torrent it made from random data, so that a
// test's download has a real peer on loopback.
class TorrentSeeder
{
public:
    // `settings` are laid over loopback-only defaults.
    explicit TorrentSeeder(const libtorrent::settings_pack &settings = {});
    ~TorrentSeeder();

    // Writes random files under `folder` (one file `name` for a single size, else a folder `name`
    // holding "file<i>.bin"), makes a torrent of them, writes it to `torrentPath` and seeds it.
    // False when any step fails.
    bool seed(
        const QString &folder, const QString &name, const QList<qint64> &sizes, const QString &torrentPath);

    int port() const;
    libtorrent::info_hash_t hashes() const { return m_hashes; }
    // A magnet link of the torrent naming this seeder as its peer ("x.pe").
    QString magnet() const;
    libtorrent::session &session() { return *m_session; }

private:
    std::unique_ptr<libtorrent::session> m_session;
    libtorrent::torrent_handle m_handle;
    libtorrent::info_hash_t m_hashes;
    QString m_magnet;
};

// Writes `size` random bytes to `path`; false on failure.
bool writeRandomFile(const QString &path, qint64 size);

} // namespace qv::test
