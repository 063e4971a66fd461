/*
 * Tests the runtime-conflict check. findRuntimeConflict turns a list of loaded file paths into a
 * caption and a message. mappedFilePaths pulls those paths out of process map text.
 * verifySingleRuntimeEnvironment runs the check on the live process. The helpers rebuild the exact
 * expected messages, so every data row compares text character for character. The last test starts
 * the qv-runtime-check tool from the test binary's folder twice: once with no arguments and once
 * with the path of a copied C++ runtime. It then reads the exit code and standard error of each
 * run.
 */
#include "testenv.h"

#include "app/runtimecheck.h"
#include "platform/loadedlibraries.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace qv::test;

namespace {

// A versioned file name, as a process map shows it: the file that the soname resolved to. The rows
// count it as one copy of libstdc++.so.6.
const QString kSystemStdcxx = QStringLiteral("/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30");
const QString kSystemGcc = QStringLiteral("/usr/lib/x86_64-linux-gnu/libgcc_s.so.1");

// Builds the expected duplicate message: a header naming the library, one "- path" line per path
// in the given order, then the fixed closing paragraph. For example, "libgcc_s.so.1" with two
// paths gives two dash lines before the blank line. The path order must match the check's order,
// because the comparison is exact.
QString duplicateText(const QString &library, const QStringList &paths)
{
    QString text = QStringLiteral("CRITICAL ERROR: Duplicate instances of %1 are loaded!\n\nPaths loaded:\n")
                       .arg(library);
    for (const QString &p : paths)
        text += QStringLiteral("- ") + p + QLatin1Char('\n');
    return text
        + QStringLiteral(
            "\nThis indicates an ABI runtime conflict (e.g. mixing MSYS2 and Qt MinGW runtimes). "
            "The application will now abort to prevent thread crashes and unstable behavior.");
}

// Expected message for a single runtime loaded from a forbidden folder. The one path sits on its
// own between the header and the closing text.
QString foreignText(const QString &path)
{
    return QStringLiteral("CRITICAL ERROR: Mismatched/unapproved GCC runtime detected!\n\nPath loaded:\n")
        + path
        + QStringLiteral("\n\nMSYS2-linked runtime overrides are strictly prohibited. You must run the "
                         "application using Qt's native MinGW 13.1.0 runtime environment. The application "
                         "will now abort.");
}

// Helper executables are looked for in the folder of the running test binary.
QString toolPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

} // namespace

class TestRuntimeCheck : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the loaded paths and the expected caption and text; an empty caption and text
    // mean no conflict. In the third conflict row, both a duplicate libstdc++ and a libgcc_s from
    // an msys64 folder are loaded. The duplicate is what is expected, and only the duplicated
    // library's paths appear in its text.
    void decision_data()
    {
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");

        const QString dup = QStringLiteral("ABI Runtime Conflict Detected");
        const QString foreign = QStringLiteral("Forbidden Runtime Detected");

        // An empty list is not a conflict.
        QTest::newRow("nothing loaded") << QStringList() << QString() << QString();
        QTest::newRow("one copy of each") << QStringList { QStringLiteral("/opt/tarrowind/tarrowind"),
            kSystemStdcxx, kSystemGcc, QStringLiteral("/usr/lib/x86_64-linux-gnu/libc.so.6") }
                                          << QString() << QString();
        // The same path listed twice is one file, so copies are counted by distinct paths, not by
        // entries.
        QTest::newRow("same file listed twice")
            << QStringList { kSystemStdcxx, kSystemGcc, kSystemStdcxx } << QString() << QString();
        // The map names the file a soname resolved to, so the bare soname and a versioned file
        // name are both copies of the library.
        QTest::newRow("second libstdc++ from another folder")
            << QStringList { kSystemStdcxx, QStringLiteral("/home/u/plugins/libstdc++.so.6"),
                   QStringLiteral("/home/u/msys64/usr/bin/libgcc_s.so.1") }
            << dup
            << duplicateText(QStringLiteral("libstdc++.so.6"),
                   { kSystemStdcxx, QStringLiteral("/home/u/plugins/libstdc++.so.6") });
        // The duplicate text lists the paths in the order they appear in the loaded list.
        QTest::newRow("second libgcc_s")
            << QStringList { kSystemStdcxx, kSystemGcc, QStringLiteral("/opt/gcc-13/lib64/libgcc_s.so.1") }
            << dup
            << duplicateText(QStringLiteral("libgcc_s.so.1"),
                   { kSystemGcc, QStringLiteral("/opt/gcc-13/lib64/libgcc_s.so.1") });
        // File names are case-sensitive here: two spellings are two files.
        QTest::newRow("paths differing in case only")
            << QStringList { QStringLiteral("/opt/A/libstdc++.so.6"),
                   QStringLiteral("/opt/a/libstdc++.so.6") }
            << dup
            << duplicateText(QStringLiteral("libstdc++.so.6"),
                   { QStringLiteral("/opt/A/libstdc++.so.6"), QStringLiteral("/opt/a/libstdc++.so.6") });
        // A single copy is still refused when its path runs through an msys64 folder.
        QTest::newRow("single copy from an msys64 tree")
            << QStringList { kSystemStdcxx, QStringLiteral("/home/u/msys64/ucrt64/bin/libgcc_s.so.1") }
            << foreign << foreignText(QStringLiteral("/home/u/msys64/ucrt64/bin/libgcc_s.so.1"));
        // The forbidden-folder match ignores case, unlike the path comparison in the duplicate
        // rows.
        QTest::newRow("msys tree in capitals")
            << QStringList { QStringLiteral("/mnt/c/MSYS2/usr/lib/libstdc++.so.6.0.32") } << foreign
            << foreignText(QStringLiteral("/mnt/c/MSYS2/usr/lib/libstdc++.so.6.0.32"));
        // A file counts as a copy only when its name is the soname or the soname followed by more
        // version parts. ".so.60", "-gdb.py" and a prefix before the name all make other
        // libraries.
        QTest::newRow("look-alike names are other libraries")
            << QStringList { kSystemStdcxx, QStringLiteral("/opt/x/libstdc++.so.60"),
                   QStringLiteral("/opt/x/libstdc++.so.6-gdb.py"), QStringLiteral("/opt/x/mylibgcc_s.so.1") }
            << QString() << QString();
    }

    // found() must be true exactly when a message is expected; caption and text must match
    // exactly, including empty strings.
    void decision()
    {
        QFETCH(QStringList, loaded);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        const RuntimeConflict conflict = findRuntimeConflict(loaded);
        QCOMPARE(conflict.found(), !text.isEmpty());
        QCOMPARE(conflict.caption, caption);
        QCOMPARE(conflict.text, text);
    }

    void processMapParsing()
    {
        // The sample holds anonymous mappings (one with a trailing space), bracketed pseudo
        // entries, a path containing a space, a "(deleted)" suffix, and one file mapped in several
        // segments, one of them out of address order.
        const QByteArray maps
            = "55f3cc3fc000-55f3cc3fe000 r--p 00000000 fe:00 247134                     /opt/tw/tarrowind\n"
              "55f3cc3fe000-55f3cc403000 r-xp 00002000 fe:00 247134                     /opt/tw/tarrowind\n"
              "55f3cd000000-55f3cd021000 rw-p 00000000 00:00 0                          [heap]\n"
              "7f1fcfc00000-7f1fcfc99000 r--p 00000000 fe:00 333430                     "
              "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30\n"
              "7f1fcfd00000-7f1fcfd01000 rw-p 00000000 00:00 0 \n"
              "7f1fcfe00000-7f1fcfe01000 r--p 00000000 fe:00 1234                       /home/u/My "
              "Plugins/libgcc_s.so.1\n"
              "7f1fcff00000-7f1fcff01000 r--p 00000000 fe:00 99                         /tmp/old.so "
              "(deleted)\n"
              "7ffd1c5e1000-7ffd1c602000 rw-p 00000000 00:00 0                          [stack]\n"
              "7f1fcfc99000-7f1fcfd9a000 r-xp 00099000 fe:00 333430                     "
              "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30\n";
        // Only file paths come out, each once, in order of first appearance. The inner space and
        // the "(deleted)" suffix stay part of the path.
        const QStringList expected = { QStringLiteral("/opt/tw/tarrowind"), kSystemStdcxx,
            QStringLiteral("/home/u/My Plugins/libgcc_s.so.1"), QStringLiteral("/tmp/old.so (deleted)") };
        QCOMPARE(qv::platform::mappedFilePaths(maps), expected);
    }

    // The real check on this very process finds the C++ runtime, loaded once.
    void thisProcessPasses()
    {
        // Counts file names that start with the soname; a count of 1 also relies on each mapped
        // file being listed only once.
        const QStringList loaded = qv::platform::loadedModulePaths();
        int stdcxx = 0;
        for (const QString &path : loaded)
            stdcxx += QFileInfo(path).fileName().startsWith(QLatin1String("libstdc++.so.6"));
        QCOMPARE(stdcxx, 1);
        QVERIFY(verifySingleRuntimeEnvironment());
    }

    // A real second copy of the C++ runtime in a start-up process: the check refuses the start
    // and, with no application object yet, says why on standard error.
    void secondCopyRefusesStart()
    {
        // Finds the C++ runtime this test process uses; if several names matched, the last one
        // would be kept.
        QString system;
        for (const QString &path : qv::platform::loadedModulePaths()) {
            if (QFileInfo(path).fileName().startsWith(QLatin1String("libstdc++.so.6")))
                system = path;
        }
        QVERIFY(!system.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The copy takes the bare soname, so it is a second file with the same library name.
        QVERIFY(QFile::copy(system, dir.filePath(QStringLiteral("libstdc++.so.6"))));
        // The process map names files by their real path.
        const QString copy = QFileInfo(dir.filePath(QStringLiteral("libstdc++.so.6"))).canonicalFilePath();

        // The plain run is a baseline: exit code 0 and nothing on standard error show the tool is
        // quiet until the copy is given.
        QProcess clean;
        clean.start(toolPath(QStringLiteral("qv-runtime-check")), {});
        // Each run may take up to 30 seconds before the test fails.
        QVERIFY(clean.waitForFinished(30000));
        QCOMPARE(clean.exitCode(), 0);
        QCOMPARE(clean.readAllStandardError(), QByteArray());

        QProcess mixed;
        // The copied runtime's canonical path is the tool's only argument.
        mixed.start(toolPath(QStringLiteral("qv-runtime-check")), { copy });
        QVERIFY(mixed.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(mixed.readAllStandardError());
        // The refusal shows as exit code 255.
        QCOMPARE(mixed.exitCode(), 255);
        // The paths come in the order of the process map, which is by address.
        const QStringList inMapOrder = err.indexOf(system) < err.indexOf(copy) ? QStringList { system, copy }
                                                                               : QStringList { copy, system };
        // Standard error holds the caption, a blank line, the full duplicate text and a final
        // newline.
        QCOMPARE(err,
            QStringLiteral("ABI Runtime Conflict Detected\n\n")
                + duplicateText(QStringLiteral("libstdc++.so.6"), inMapOrder) + QLatin1Char('\n'));
    }
};

QV_TEST_MAIN(TestRuntimeCheck)
#include "tst_runtimecheck.moc"
