#pragma once

#include <QObject>
#include <QString>

class Preferences;

// Where downloads land: a program folder under the user's Downloads folder with one folder per
// file category, the folder a download goes to (its category's, unless the user chose one
// outside that tree), and the write test of a folder the user chose.
class SaveFolders : public QObject
{
    Q_OBJECT

public:
    explicit SaveFolders(const Preferences &prefs, QObject *parent = nullptr);

    QString resolveSavePath(const QString &filename, const QString &customSavePath, bool isTorrent) const;
    static bool validateSavePath(const QString &path);
    // Creates the program folder and its category folders (what exists stays).
    static void createDefaultFolders();

private:
    const Preferences &prefs;
};
