#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace qv::platform {

// What the program asks of the desktop session: open a file, folder or web page with its default
// handler, show a file selected in the file manager, start a program that outlives this one, and
// the modal file and folder pickers. Tests install RecordingDesktopServices, so nothing opens on
// the machine running them.
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    // Opens `url` (a local file, a folder or a web address) with the desktop's default handler.
    virtual bool openUrl(const QUrl &url) = 0;
    // Asks the file manager to show `path` selected; calls `failed` (on the GUI thread) when no
    // file manager took the request.
    virtual void showItem(const QString &path, std::function<void()> failed) = 0;
    // Starts `program` with `arguments` as a process of its own that lives on after this one.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    // Modal pickers; an empty string when cancelled.
    virtual QString pickFile(const QString &caption, const QString &startDir, const QString &filter) = 0;
    virtual QString pickFolder(const QString &caption, const QString &startDir) = 0;
};

// Shows `path` selected in its folder; when the file is gone or no file manager answers, opens
// the folder that holds it instead.
void showInFolder(DesktopServices &desktop, const QString &path);

// The session's own services: xdg-open through Qt, the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems), Qt's dialogs.
class SystemDesktopServices : public DesktopServices
{
public:
    bool openUrl(const QUrl &url) override;
    void showItem(const QString &path, std::function<void()> failed) override;
    bool startDetached(const QString &program, const QStringList &arguments) override;
    QString pickFile(const QString &caption, const QString &startDir, const QString &filter) override;
    QString pickFolder(const QString &caption, const QString &startDir) override;
};

// Records every request and acts on none of them. `showItemFails` makes the file manager refuse,
// the picker answers are returned as set.
class RecordingDesktopServices : public DesktopServices
{
public:
    struct Call
    {
        QString what; // "openUrl", "showItem", "startDetached", "pickFile", "pickFolder"
        QStringList arguments;
    };

    bool openUrl(const QUrl &url) override;
    void showItem(const QString &path, std::function<void()> failed) override;
    bool startDetached(const QString &program, const QStringList &arguments) override;
    QString pickFile(const QString &caption, const QString &startDir, const QString &filter) override;
    QString pickFolder(const QString &caption, const QString &startDir) override;

    QList<Call> calls;
    bool showItemFails = false;
    bool startSucceeds = true;
    QString pickedFile;
    QString pickedFolder;
};

} // namespace qv::platform
