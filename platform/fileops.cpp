/*
 * Wraps rename(2) and fdatasync(2) on paths in Qt's file-name encoding, reporting failure as
 * false, with rename's error text.
 */
#include "fileops.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv::platform {

bool replaceFile(const QString &source, const QString &target, QString *error)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // errno is read straight after rename fails, before another call can change it.
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace qv::platform

#include <fcntl.h>
#include <unistd.h>

namespace qv::platform {

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace qv::platform
