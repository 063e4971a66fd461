// File names and save folders as the window and the other topics reach them: each forwards to
// FileNaming or SaveFolders.

#include "appcontroller.h"

#include "app/filenaming.h"
#include "app/savefolders.h"

QString AppController::normalizeAndSuggestFilename(
    const QString &url, const QString &filename, const QString &headersJson) const
{
    return naming->normalizeAndSuggestFilename(url, filename, headersJson);
}

QString AppController::suggestFilename(const QString &url) const
{
    return naming->suggestFilename(url);
}

QString AppController::getFilenameFromContentDisposition(const QString &headersJson) const
{
    return FileNaming::getFilenameFromContentDisposition(headersJson);
}

QString AppController::getUniqueFilename(const QString &filename, const QString &savePath) const
{
    return naming->getUniqueFilename(filename, savePath);
}

QString AppController::resolveSavePath(
    const QString &filename, const QString &customSavePath, bool isTorrent) const
{
    return saveFolders->resolveSavePath(filename, customSavePath, isTorrent);
}

bool AppController::validateSavePath(const QString &path) const
{
    return SaveFolders::validateSavePath(path);
}
