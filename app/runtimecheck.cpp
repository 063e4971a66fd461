#include "runtimecheck.h"

#include "platform/loadedlibraries.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// The shared libraries of the compiler's runtime, by their sonames. The process map names
// the file the soname resolved to, which may carry a longer version ("libstdc++.so.6.0.30").
const char *const kRuntimeLibraries[] = { "libstdc++.so.6", "libgcc_s.so.1" };

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isCopyOf(const QString &path, const QString &soname)
{
    const QString name = fileNameOf(path);
    return name == soname || name.startsWith(soname + QLatin1Char('.'));
}

// Paths are compared exactly: file names are case-sensitive here, so two spellings are two files.
RuntimeConflict checkLibrary(const QStringList &paths, const QString &soname)
{
    QStringList distinct;
    for (const QString &path : paths) {
        if (!distinct.contains(path))
            distinct.append(path);
    }
    if (distinct.size() > 1) {
        QString text = QStringLiteral("CRITICAL ERROR: Duplicate instances of ") + soname
            + QStringLiteral(" are loaded!\n\nPaths loaded:\n");
        for (const QString &path : distinct)
            text += QStringLiteral("- ") + path + QLatin1Char('\n');
        text += QStringLiteral("\nThis indicates an ABI runtime conflict (e.g. mixing MSYS2 and Qt "
                               "MinGW runtimes). The application will now abort to prevent thread "
                               "crashes and unstable behavior.");
        return { QStringLiteral("ABI Runtime Conflict Detected"), text };
    }
    // A runtime taken from an MSYS2 tree (a mounted toolchain folder) is refused as well.
    for (const QString &path : paths) {
        if (path.contains(QLatin1String("/msys64/"), Qt::CaseInsensitive)
            || path.contains(QLatin1String("/msys2/"), Qt::CaseInsensitive)) {
            const QString text
                = QStringLiteral("CRITICAL ERROR: Mismatched/unapproved GCC runtime detected!\n\nPath "
                                 "loaded:\n")
                + path
                + QStringLiteral("\n\nMSYS2-linked runtime overrides are strictly prohibited. You "
                                 "must run the application using Qt's native MinGW 13.1.0 runtime "
                                 "environment. The application will now abort.");
            return { QStringLiteral("Forbidden Runtime Detected"), text };
        }
    }
    return {};
}

void tellUser(const RuntimeConflict &conflict)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, conflict.caption, conflict.text);
        return;
    }
    // Before the application object exists there is no window to show it in.
    std::fprintf(stderr, "%s\n\n%s\n", conflict.caption.toLocal8Bit().constData(),
        conflict.text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

RuntimeConflict findRuntimeConflict(const QStringList &loadedPaths)
{
    for (const char *library : kRuntimeLibraries) {
        const QString soname = QString::fromLatin1(library);
        QStringList copies;
        for (const QString &path : loadedPaths) {
            if (isCopyOf(path, soname))
                copies.append(path);
        }
        const RuntimeConflict conflict = checkLibrary(copies, soname);
        if (conflict.found())
            return conflict;
    }
    return {};
}

bool verifySingleRuntimeEnvironment()
{
    // An unreadable process map yields no paths, and the check passes silently.
    const RuntimeConflict conflict = findRuntimeConflict(qv::platform::loadedModulePaths());
    if (!conflict.found())
        return true;
    tellUser(conflict);
    return false;
}
