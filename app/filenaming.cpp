// File names: the name a request suggests and a name moved out of the way of files and tasks
// that already use it.

#include "app/filenaming.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Query keys that may carry a whole disposition, then those that may carry the bare name.
const char *const kDispositionKeys[] = { "response-content-disposition", "content-disposition" };
const char *const kNameKeys[] = { "filename", "file", "name", "download", "url", "title", "id" };
const char *const kScriptSuffixes[] = { ".php", ".aspx", ".asp", ".jsp", ".cfc", ".ashx" };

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

// A name a request carries, as it stands unless it ends like a download's partial data or side
// file: such a name is never used as it stands (it could take another download's data).
QString unlessSideFileName(const QString &name)
{
    const QString server = DownloadTask::sanitizeServerFilename(name);
    return server == DownloadTask::sanitizeFilename(name) ? name : server;
}

} // namespace

FileNaming::FileNaming(
    Database &store_, const DownloadEngine &engine_, std::function<qint64()> nowMs_, QObject *parent)
    : QObject(parent)
    , store(store_)
    , engine(engine_)
    , nowMs(std::move(nowMs_))
{
}

QString FileNaming::normalizeAndSuggestFilename(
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

QString FileNaming::suggestFilename(const QString &url) const
{
    return normalizeAndSuggestFilename(url, QString(), QString());
}

QString FileNaming::getFilenameFromContentDisposition(const QString &headersJson)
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

bool FileNaming::isNameTaken(const QString &name, const QString &savePath) const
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
    const QList<qint64> ids = engine.liveTaskIds();
    for (qint64 id : ids) {
        const DownloadTask *task = engine.task(id);
        if (task && task->savePath == savePath && clashing.contains(task->fileName))
            return true;
    }
    return store.isOpen() && store.hasTaskNamed(savePath, clashing);
}

QString FileNaming::getUniqueFilename(const QString &filename, const QString &savePath) const
{
    if (!isNameTaken(filename, savePath))
        return filename;
    for (int n = 1; n <= 9999; ++n) {
        const QString candidate = DownloadTask::numberedFilename(filename, n);
        if (!isNameTaken(candidate, savePath))
            return candidate;
    }
    return DownloadTask::numberedFilename(filename, nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch());
}
