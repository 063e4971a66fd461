/*
 * Holds a fixed list of name endings that rule out a torrent, and tests a name against that list
 * by suffix in any letter case.
 */
#include "torrentnames.h"

namespace qv::torrent {

const QStringList &nonTorrentSuffixes()
{
    // Built once, on the first call, and returned by reference, so its order is the order
    // cannotBeTorrent tests.
    static const QStringList suffixes = {
        QStringLiteral(".zip"),
        QStringLiteral(".rar"),
        QStringLiteral(".7z"),
        QStringLiteral(".exe"),
        QStringLiteral(".msi"),
        QStringLiteral(".iso"),
        QStringLiteral(".mp4"),
        QStringLiteral(".mkv"),
        QStringLiteral(".mp3"),
        QStringLiteral(".pdf"),
        QStringLiteral(".png"),
        QStringLiteral(".jpg"),
        QStringLiteral(".jpeg"),
        QStringLiteral(".gif"),
        QStringLiteral(".bmp"),
        QStringLiteral(".html"),
        QStringLiteral(".htm"),
        QStringLiteral(".txt"),
        QStringLiteral(".json"),
        QStringLiteral(".xml"),
    };
    return suffixes;
}

bool cannotBeTorrent(const QString &name)
{
    for (const QString &suffix : nonTorrentSuffixes()) {
        // Only the very end is compared, so a link with a query after the file name does not
        // match.
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace qv::torrent
