// File names and save folders: the name a request suggests, a name moved out of the way of
// files and tasks that already use it, the folder tree under the user's Downloads folder and
// the write test of a chosen folder.

#include "appcontroller.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Query keys that may carry a whole disposition, then those that may carry the bare name.
const char *const kDispositionKeys[] = { "response-content-disposition", "content-disposition" };
const char *const kNameKeys[] = { "filename", "file", "name", "download", "url", "title", "id" };
const char *const kScriptSuffixes[] = { ".php", ".aspx", ".asp", ".jsp", ".cfc", ".ashx" };

struct Category
{
    const char *folder;
    QStringList suffixes;
};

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

QString percentDecoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A path element that says nothing about the file: an index page, a script, a generic word
// or a name without an extension.
bool isPlaceholderName(const QString &name)
{
    if (name.isEmpty() || !name.contains(QLatin1Char('.')))
        return true;
    static const QRegularExpression index(
        QStringLiteral("^index\\..*$"), QRegularExpression::CaseInsensitiveOption);
    if (index.match(name).hasMatch())
        return true;
    for (const char *suffix : kScriptSuffixes) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return name.compare(QLatin1String("download"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

QString programFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QDir(downloads).filePath(QStringLiteral("Tarrowind"));
}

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

// A name a request carries, as it stands unless it ends like a download's partial data or side
// file: such a name is never used as it stands (it could take another download's data).
QString unlessSideFileName(const QString &name)
{
    const QString server = DownloadTask::sanitizeServerFilename(name);
    return server == DownloadTask::sanitizeFilename(name) ? name : server;
}

} // namespace

QString AppController::normalizeAndSuggestFilename(
    const QString &url, const QString &filename, const QString &headersJson) const
{
    const QString fromHeaders = getFilenameFromContentDisposition(headersJson);
    if (!fromHeaders.isEmpty())
        return unlessSideFileName(percentDecoded(fromHeaders));

    if (!filename.isEmpty()) {
        const QString explicitName = percentDecoded(filename).section(QLatin1Char('?'), 0, 0);
        if (!explicitName.isEmpty())
            return unlessSideFileName(explicitName);
    }

    const QUrl parsed(url, QUrl::TolerantMode);
    const QUrlQuery query(parsed);
    for (const char *key : kDispositionKeys) {
        if (!query.hasQueryItem(QLatin1String(key)))
            continue;
        const QString value = percentDecoded(query.queryItemValue(QLatin1String(key), QUrl::FullyEncoded));
        const QString name = DownloadEngine::contentDispositionFileName(value).trimmed();
        if (!name.isEmpty())
            return DownloadTask::sanitizeServerFilename(percentDecoded(name));
    }

    QString name = QFileInfo(parsed.path(QUrl::FullyDecoded)).fileName();
    if (isPlaceholderName(name)) {
        for (const char *key : kNameKeys) {
            const QString value = query.queryItemValue(QLatin1String(key), QUrl::FullyEncoded);
            if (!value.isEmpty()) {
                name = percentDecoded(value);
                break;
            }
        }
    }
    name = name.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    if (name.isEmpty())
        name = QStringLiteral("download.bin");
    return DownloadTask::sanitizeServerFilename(percentDecoded(name));
}

QString AppController::suggestFilename(const QString &url) const
{
    return normalizeAndSuggestFilename(url, QString(), QString());
}

QString AppController::getFilenameFromContentDisposition(const QString &headersJson) const
{
    if (headersJson.isEmpty())
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(headersJson.toUtf8());
    if (!doc.isObject())
        return QString();
    const QJsonObject headers = doc.object();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(QLatin1String("content-disposition"), Qt::CaseInsensitive) != 0
            && it.key().compare(QLatin1String("disposition"), Qt::CaseInsensitive) != 0)
            continue;
        // The same parser as the probe's: the name ends at its closing quote or at an unquoted
        // ";", so parameters after it never become part of the file name.
        const QString name = DownloadEngine::contentDispositionFileName(it.value().toString());
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

bool AppController::isNameTaken(const QString &name, const QString &savePath) const
{
    // A fresh download under a name whose partial data or stored task exists would delete that
    // data or share its side file, so those count as well as finished files and live tasks; so
    // does a name that is another task's partial data or side file, or whose own would be
    // another task's file.
    const QString path = QDir(savePath).filePath(name);
    if (QFile::exists(path) || QFile::exists(path + QStringLiteral(".part"))
        || QFile::exists(path + QStringLiteral(".part.meta")))
        return true;
    const QStringList clashing = DownloadTask::namesSharingFiles(name);
    if (engine) {
        const QList<qint64> ids = engine->liveTaskIds();
        for (qint64 id : ids) {
            const DownloadTask *task = engine->task(id);
            if (task && task->savePath == savePath && clashing.contains(task->fileName))
                return true;
        }
    }
    return database && database->isOpen() && database->hasTaskNamed(savePath, clashing);
}

QString AppController::getUniqueFilename(const QString &filename, const QString &savePath) const
{
    if (!isNameTaken(filename, savePath))
        return filename;
    for (int n = 1; n <= 9999; ++n) {
        const QString candidate = DownloadTask::numberedFilename(filename, n);
        if (!isNameTaken(candidate, savePath))
            return candidate;
    }
    return DownloadTask::numberedFilename(filename, services.clock().toMSecsSinceEpoch());
}

QString AppController::resolveSavePath(
    const QString &filename, const QString &customSavePath, bool isTorrent) const
{
    const QString root = programFolder();
    if (!customSavePath.isEmpty()) {
        const QString custom = QDir::cleanPath(customSavePath);
        const QString cleanRoot = QDir::cleanPath(root);
        // A folder inside the program's own tree is no choice: the file goes to its category.
        const bool insideTree = custom == QDir::cleanPath(defaultSaveDir()) || custom == cleanRoot
            || custom.startsWith(cleanRoot + QLatin1Char('/'));
        if (!insideTree)
            return customSavePath;
    }
    if (isTorrent)
        return QDir(root).filePath(QStringLiteral("Torrents"));
    return QDir(root).filePath(categoryFolder(filename));
}

bool AppController::validateSavePath(const QString &path) const
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    QFile probe(
        QDir(path).filePath(QStringLiteral(".write_test_%1.tmp").arg(QCoreApplication::applicationPid())));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    probe.write("test", 4);
    probe.close();
    probe.remove();
    return true;
}
