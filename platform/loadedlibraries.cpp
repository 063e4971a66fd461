#include "loadedlibraries.h"

#include <QFile>
#include <QSet>

namespace qv::platform {

QStringList loadedModulePaths()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    // The file reports a size of 0; readAll reads on until the end.
    return mappedFilePaths(maps.readAll());
}

QStringList mappedFilePaths(const QByteArray &maps)
{
    QStringList paths;
    QSet<QString> seen;
    for (const QByteArray &line : maps.split('\n')) {
        // address perms offset dev inode, then the path after a run of blanks. The path may
        // itself hold blanks, so it is everything from the first byte after the fifth field.
        int pos = 0;
        for (int field = 0; field < 5 && pos < line.size(); ++field) {
            while (pos < line.size() && line.at(pos) != ' ')
                ++pos;
            while (pos < line.size() && line.at(pos) == ' ')
                ++pos;
        }
        // Anonymous mappings have no path; [heap], [stack] and the like are not files.
        if (pos >= line.size() || line.at(pos) != '/')
            continue;
        const QString path = QFile::decodeName(line.mid(pos));
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    return paths;
}

} // namespace qv::platform
