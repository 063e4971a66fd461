#pragma once

#include <QString>
#include <QStringList>

// File names that can never be torrents, whatever the rest of a link says: archives, programs,
// disk images, media, documents, pictures and web pages. The intake never routes such a name
// to the torrent side, and a finished download of such a name is never parsed as one.
namespace qv::torrent {

// The endings of those names, lower-case with their dot, in the order they are tested.
const QStringList &nonTorrentSuffixes();

// True when `name` (a file name, a path or a link) ends with one of them, in any letter case.
bool cannotBeTorrent(const QString &name);

} // namespace qv::torrent
