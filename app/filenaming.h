#pragma once

#include <functional>

#include <QObject>
#include <QString>

class Database;
class DownloadEngine;

// The file name of a download, chosen before any byte is fetched: the name a request suggests
// (a forwarded content disposition, an explicit name or the URL), and that name moved out of
// the way of files and tasks that already use it. The live tasks are the engine's, the stored
// ones the store's.
class FileNaming : public QObject
{
    Q_OBJECT

public:
    // `nowMs`: the clock of the numbered fallback name (the system's when none is given).
    FileNaming(Database &store, const DownloadEngine &engine, std::function<qint64()> nowMs = {},
        QObject *parent = nullptr);

    // File names from what a request carries (not sanitised when the request named the file).
    QString normalizeAndSuggestFilename(
        const QString &url, const QString &filename, const QString &headersJson) const;
    QString suggestFilename(const QString &url) const;
    static QString getFilenameFromContentDisposition(const QString &headersJson);
    // `filename`, or the first numbered form of it that nothing in `savePath` uses yet.
    QString getUniqueFilename(const QString &filename, const QString &savePath) const;

private:
    bool isNameTaken(const QString &name, const QString &savePath) const;

    Database &store;
    const DownloadEngine &engine;
    std::function<qint64()> nowMs;
};
