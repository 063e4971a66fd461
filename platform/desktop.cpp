/*
 * Routes desktop requests either to the session's real services (Qt, D-Bus, QProcess, Qt dialogs)
 * or to a recorder that logs each call and returns preset answers. showInFolder chooses between
 * selecting the file and opening its folder, and falls back to the folder whenever the file
 * manager does not take the request.
 */
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

namespace qv::platform {

void showInFolder(DesktopServices &desktop, const QString &path)
{
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    // A missing file cannot be selected, so its folder is opened directly; that folder may be
    // missing too, and openUrl's result is not checked.
    if (!info.exists()) {
        desktop.openUrl(folder);
        return;
    }
    // The fallback captures a pointer rather than the reference so it can be stored and run later
    // from the D-Bus reply; the services object must outlive that reply.
    DesktopServices *services = &desktop;
    desktop.showItem(info.absoluteFilePath(), [services, folder] { services->openUrl(folder); });
}

bool SystemDesktopServices::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void SystemDesktopServices::showItem(const QString &path, std::function<void()> failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no file manager can answer, so the fallback runs at once, inside
    // showItem.
    if (!bus.isConnected()) {
        failed();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string passes no startup id.
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    // Asynchronous, so a slow or absent file manager never blocks the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher is the context object, so the lambda is dropped with it. failed runs only on an
    // error reply, and deleteLater frees the watcher either way.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [failed = std::move(failed)](QDBusPendingCallWatcher *self) {
            if (self->isError())
                failed();
            self->deleteLater();
        });
}

bool SystemDesktopServices::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

QString SystemDesktopServices::pickFile(
    const QString &caption, const QString &startDir, const QString &filter)
{
    return QFileDialog::getOpenFileName(nullptr, caption, startDir, filter);
}

QString SystemDesktopServices::pickFolder(const QString &caption, const QString &startDir)
{
    return QFileDialog::getExistingDirectory(nullptr, caption, startDir, QFileDialog::ShowDirsOnly);
}

bool RecordingDesktopServices::openUrl(const QUrl &url)
{
    // The URL is stored as text, and success is reported without opening anything.
    calls.append({ QStringLiteral("openUrl"), { url.toString() } });
    return true;
}

void RecordingDesktopServices::showItem(const QString &path, std::function<void()> failed)
{
    calls.append({ QStringLiteral("showItem"), { path } });
    // The refusal is reported synchronously, unlike the system version, which reports it when the
    // D-Bus reply arrives.
    if (showItemFails)
        failed();
}

bool RecordingDesktopServices::startDetached(const QString &program, const QStringList &arguments)
{
    // Stored as one list with the program first, then its arguments.
    calls.append({ QStringLiteral("startDetached"), QStringList { program } + arguments });
    return startSucceeds;
}

QString RecordingDesktopServices::pickFile(
    const QString &caption, const QString &startDir, const QString &filter)
{
    calls.append({ QStringLiteral("pickFile"), { caption, startDir, filter } });
    return pickedFile;
}

QString RecordingDesktopServices::pickFolder(const QString &caption, const QString &startDir)
{
    calls.append({ QStringLiteral("pickFolder"), { caption, startDir } });
    return pickedFolder;
}

} // namespace qv::platform
