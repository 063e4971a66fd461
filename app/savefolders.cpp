// Save folders: the folder tree under the user's Downloads folder, the folder of a download
// chosen from its file name, and the write test of a chosen folder.

#include "app/savefolders.h"

#include "app/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

// A folder name under the program's tree, and the lowercase suffixes of the files sorted into it.
struct Category
{
    const char *folder;
    QStringList suffixes;
};

// Searched in order and the first category listing a suffix wins; each folder name here is also
// created by createDefaultFolders.
const Category kCategories[] = {
    { "Compressed",
        { QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"), QStringLiteral("tar"),
            QStringLiteral("gz"), QStringLiteral("bz2"), QStringLiteral("xz"), QStringLiteral("cab"),
            QStringLiteral("iso"), QStringLiteral("img"), QStringLiteral("dmg"), QStringLiteral("tgz") } },
    { "Pictures",
        { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
            QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("svg"), QStringLiteral("ico"),
            QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("psd"), QStringLiteral("raw"),
            QStringLiteral("heic") } },
    { "Videos",
        { QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("mov"),
            QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("webm"), QStringLiteral("m4v"),
            QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("3gp"), QStringLiteral("ts") } },
    { "Music",
        { QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("wma"), QStringLiteral("ogg"),
            QStringLiteral("m4a"), QStringLiteral("flac"), QStringLiteral("aac"), QStringLiteral("ape"),
            QStringLiteral("mid"), QStringLiteral("midi"), QStringLiteral("alac") } },
    { "Documents",
        { QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
            QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("txt"),
            QStringLiteral("rtf"), QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp"),
            QStringLiteral("csv"), QStringLiteral("xml"), QStringLiteral("epub") } },
    { "Programs",
        { QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("bat"), QStringLiteral("cmd"),
            QStringLiteral("sh"), QStringLiteral("apk"), QStringLiteral("jar"), QStringLiteral("bin"),
            QStringLiteral("msc") } },
    { "Torrents", { QStringLiteral("torrent") } },
};

// The root of the tree: "<Downloads>/Tarrowind", the parent of the computed default save folder.
QString programFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QDir(downloads).filePath(QStringLiteral("Tarrowind"));
}

// Only the text after the last dot counts, lowercased: "Clip.MP4" goes to Videos, "a.tar.gz" to
// Compressed, and "README" or "file." to Downloads.
QString categoryFolder(const QString &filename)
{
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : filename.mid(dot + 1).toLower();
    if (!suffix.isEmpty()) {
        for (const Category &category : kCategories) {
            if (category.suffixes.contains(suffix))
                return QLatin1String(category.folder);
        }
    }
    return QStringLiteral("Downloads");
}

} // namespace

// Only a reference to the preferences is kept, so they must outlive this object.
SaveFolders::SaveFolders(const Preferences &prefs_, QObject *parent)
    : QObject(parent)
    , prefs(prefs_)
{
}

// With root "/h/Downloads/Tarrowind", a custom path of "/h/Downloads/Tarrowind/Videos/" cleans to
// a path inside the tree and yields the category folder, while "/h/Downloads/TarrowindX" does not
// match, because the prefix test requires the slash.
QString SaveFolders::resolveSavePath(
    const QString &filename, const QString &customSavePath, bool isTorrent) const
{
    const QString root = programFolder();
    if (!customSavePath.isEmpty()) {
        const QString custom = QDir::cleanPath(customSavePath);
        const QString cleanRoot = QDir::cleanPath(root);
        // A folder inside the program's own tree is no choice: the file goes to its category.
        const bool insideTree = custom == QDir::cleanPath(prefs.defaultSaveDir()) || custom == cleanRoot
            || custom.startsWith(cleanRoot + QLatin1Char('/'));
        if (!insideTree)
            return customSavePath;
    }
    // A torrent goes to Torrents whatever its file name, ahead of the suffix lookup.
    if (isTorrent)
        return QDir(root).filePath(QStringLiteral("Torrents"));
    return QDir(root).filePath(categoryFolder(filename));
}

bool SaveFolders::validateSavePath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    // The process id in the name keeps two running instances from probing with the same file.
    QFile probe(
        QDir(path).filePath(QStringLiteral(".write_test_%1.tmp").arg(QCoreApplication::applicationPid())));
    // Success means the folder accepted creating a file; the probe is then written and deleted.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    probe.write("test", 4);
    probe.close();
    probe.remove();
    return true;
}

void SaveFolders::createDefaultFolders()
{
    // Without a Downloads folder there is no tree: its path would be relative to the working folder.
    if (QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).isEmpty())
        return;
    const QDir root(programFolder());
    // mkpath also creates missing parents and succeeds on folders that already exist, so repeated
    // calls are harmless.
    QDir().mkpath(root.path());
    for (const Category &category : kCategories)
        QDir().mkpath(root.filePath(QLatin1String(category.folder)));
    // The folder for files whose suffix matches no category, the same fallback as categoryFolder.
    QDir().mkpath(root.filePath(QStringLiteral("Downloads")));
}
