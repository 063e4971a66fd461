// The controller's side of the desktop: the tray icon and its pictures, notifications, the
// frames of the frameless windows, translation and QML errors in the log.

#include "appcontroller.h"

#include "app/trayicon.h"
#include "platform/windowframe.h"
#include "ui/dynamictranslator.h"
#include "ui/thememanager.h"

#include <QDebug>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>

namespace {

// One bundled picture serves every tray state: QImage loads the resource path, while QML gets the
// qrc URL from the getters below.
const QString kTrayPicture = QStringLiteral(":/resources/tray_icon_3.png");
const QString kTrayPictureUrl = QStringLiteral("qrc:/resources/tray_icon_3.png");
// Edge in pixels of each cached tray file written by updateTrayIconFiles.
constexpr int kTrayFileSize = 22;

// A window of ours whose native window exists; decorations only apply to such a window.
QQuickWindow *nativeWindow(QObject *object)
{
    // Null for any object that is not a QQuickWindow or whose platform window has not been created
    // yet (handle() is null), so every decoration method quietly does nothing in those cases.
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window || !window->handle())
        return nullptr;
    return window;
}

} // namespace

bool AppController::trayAvailable() const
{
    // True only when the tray object exists and also holds a system tray icon.
    return trayIcon && trayIcon->systemTrayIcon();
}

void AppController::showNotification(const QString &title, const QString &message)
{
    // The window's signal goes out first; the tray message follows only when a tray object exists.
    emit notificationRequested(title, message);
    if (trayIcon)
        trayIcon->showMessage(title, message);
}

void AppController::setTrayToolTip(const QString &tip)
{
    if (trayIcon)
        trayIcon->setToolTip(tip);
}

void AppController::setTrayIcon(const QString &iconName)
{
    // The tray keeps one picture whatever the window asks for.
    Q_UNUSED(iconName);
}

QString AppController::getTrayIconUrl(bool active) const
{
    Q_UNUSED(active);
    return kTrayPictureUrl;
}

QString AppController::getTorrentTrayIconUrl() const
{
    return kTrayPictureUrl;
}

void AppController::updateTrayIconFiles()
{
    // Each call bumps the generation, deletes every older tray file from the cache folder, then
    // saves the scaled picture under three names. For example, generation 3 gives tray_idle_3.png,
    // tray_active_3.png and tray_torrent_3.png, all with the same pixels.
    ++trayIconGeneration;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir dir(folder);
    // mkpath(".") creates the cache folder if it is missing, so the listing and the saves below
    // have a folder to work in.
    dir.mkpath(QStringLiteral("."));
    const QStringList stale
        = dir.entryList({ QStringLiteral("tray_active_*.png"), QStringLiteral("tray_idle_*.png"),
                            QStringLiteral("tray_torrent_*.png") },
            QDir::Files);
    for (const QString &name : stale)
        dir.remove(name);

    const QImage source(kTrayPicture);
    QImage picture(kTrayFileSize, kTrayFileSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, kTrayFileSize, kTrayFileSize), source);
    }
    // A new name for every set, so nothing that still shows an older set sees it change.
    for (const char *kind : { "idle", "active", "torrent" }) {
        const QString name
            = QStringLiteral("tray_%1_%2.png").arg(QLatin1String(kind)).arg(trayIconGeneration);
        picture.save(dir.filePath(name), "PNG");
    }
}

void AppController::applyWindowDecorations(QObject *window, bool enableShadow)
{
    QQuickWindow *target = nativeWindow(window);
    if (!target)
        return;
    qv::platform::WindowFrameStyle style;
    style.roundCorners = true;
    // The shadow costs only a one-pixel frame margin; without it the margin is zero.
    style.frameMargin = enableShadow ? 1 : 0;
    style.backdrop = qv::platform::WindowFrameStyle::Backdrop::None;
    // Acrylic only when the root context has a "Theme" object that is a ThemeManager reporting
    // realGlass; any missing link leaves the backdrop None.
    if (qmlEngine && qmlEngine->rootContext()) {
        const auto *theme = qobject_cast<ThemeManager *>(
            qmlEngine->rootContext()->contextProperty(QStringLiteral("Theme")).value<QObject *>());
        if (theme && theme->realGlass())
            style.backdrop = qv::platform::WindowFrameStyle::Backdrop::Acrylic;
    }
    windowFrames->apply(target, style);
}

void AppController::applyProgressWindowDecorations(QObject *window)
{
    QQuickWindow *target = nativeWindow(window);
    if (!target)
        return;
    qv::platform::WindowFrameStyle style;
    style.roundCorners = true;
    style.noBorderColour = true;
    // Progress windows leave the backdrop to the platform and draw no border colour, unlike the
    // main decorations.
    style.backdrop = qv::platform::WindowFrameStyle::Backdrop::Automatic;
    style.frameMargin = 0;
    windowFrames->apply(target, style);
}

void AppController::setWindowAcrylic(QObject *window, bool enable)
{
    QQuickWindow *target = nativeWindow(window);
    if (!target)
        return;
    // Only the backdrop is set; every other field keeps WindowFrameStyle's default value when
    // apply receives it.
    qv::platform::WindowFrameStyle style;
    style.backdrop = enable ? qv::platform::WindowFrameStyle::Backdrop::Acrylic
                            : qv::platform::WindowFrameStyle::Backdrop::None;
    windowFrames->apply(target, style);
}

void AppController::logError(const QString &err)
{
    qWarning() << "[QML Error]" << err;
}

QString AppController::trans(const QString &key) const
{
    return translator->text(key);
}
