#pragma once

#include <QByteArray>
#include <QStringList>

namespace qv::platform {

// Paths of the files mapped into this process (the executable and every shared library), each
// once, in the order the kernel's process map lists them. Empty when the map cannot be read.
// Uses no Qt object that needs an application object, so it can run before one exists.
QStringList loadedModulePaths();

// The same list taken from the text of a process map (the format of /proc/<pid>/maps).
QStringList mappedFilePaths(const QByteArray &maps);

} // namespace qv::platform
