// Preferences: each getter reads the per-user settings store with its default, each setter
// writes the store, applies the value where a component uses it and signals the change.

#include "appcontroller.h"

#include "browser/clipboardmonitor.h"
#include "engine/downloadengine.h"
#include "platform/autostart.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The start-at-log-in entry, and the names earlier versions used for it (removed on every
// write, read as "on").
const QString kRunEntryName = QStringLiteral("Tarrowind");
const char *const kRunValueNamesLegacy[] = { "Quorvane", "Razidave Dovezir" };

constexpr int kMinSegments = 1;
constexpr int kMaxSegments = 16;

QVariant setting(const char *key, const QVariant &fallback)
{
    return QSettings().value(QLatin1String(key), fallback);
}

void storeSetting(const char *key, const QVariant &value)
{
    QSettings().setValue(QLatin1String(key), value);
}

// Writes `value` unless it equals `current`; true when it wrote.
bool storeIfChanged(const char *key, const QVariant &value, const QVariant &current)
{
    if (value == current)
        return false;
    storeSetting(key, value);
    return true;
}

} // namespace

bool AppController::updatePreference(
    const char *key, const QVariant &value, const QVariant &current, void (AppController::*changed)())
{
    if (!storeIfChanged(key, value, current))
        return false;
    emit(this->*changed)();
    return true;
}

QString AppController::defaultSaveDir() const
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString fallback = QDir(downloads).filePath(QStringLiteral("Tarrowind/Downloads"));
    return setting("paths/defaultSaveDir", fallback).toString();
}

void AppController::setDefaultSaveDir(const QString &dir)
{
    storeSetting("paths/defaultSaveDir", dir);
    emit defaultSaveDirChanged();
}

QString AppController::appIconMode() const
{
    return setting("ui/appIconMode", QStringLiteral("auto")).toString();
}

void AppController::setAppIconMode(const QString &mode)
{
    QString normalised = mode.toLower();
    if (normalised != QLatin1String("light") && normalised != QLatin1String("dark"))
        normalised = QStringLiteral("auto");
    updatePreference("ui/appIconMode", normalised, appIconMode(), &AppController::appIconModeChanged);
}

int AppController::segmentCount() const
{
    return setting("engine/segmentCount", 8).toInt();
}

void AppController::setSegmentCount(int count)
{
    storeSetting("engine/segmentCount", qBound(kMinSegments, count, kMaxSegments));
    emit segmentCountChanged();
}

bool AppController::speedLimitEnabled() const
{
    return setting("engine/speedLimitEnabled", false).toBool();
}

void AppController::setSpeedLimitEnabled(bool enabled)
{
    if (!storeIfChanged("engine/speedLimitEnabled", enabled, speedLimitEnabled()))
        return;
    applySpeedLimit();
    emit speedLimitEnabledChanged();
}

int AppController::speedLimitKBps() const
{
    return setting("engine/speedLimitKBps", 0).toInt();
}

void AppController::setSpeedLimitKBps(int kbps)
{
    if (!storeIfChanged("engine/speedLimitKBps", qMax(0, kbps), speedLimitKBps()))
        return;
    applySpeedLimit();
    emit speedLimitKBpsChanged();
}

bool AppController::torrentUploadLimitEnabled() const
{
    return setting("engine/torrentUploadLimitEnabled", false).toBool();
}

void AppController::setTorrentUploadLimitEnabled(bool enabled)
{
    updatePreference("engine/torrentUploadLimitEnabled", enabled, torrentUploadLimitEnabled(),
        &AppController::torrentUploadLimitEnabledChanged);
}

int AppController::torrentUploadLimitKBps() const
{
    return setting("engine/torrentUploadLimitKBps", 0).toInt();
}

void AppController::setTorrentUploadLimitKBps(int kbps)
{
    updatePreference("engine/torrentUploadLimitKBps", qMax(0, kbps), torrentUploadLimitKBps(),
        &AppController::torrentUploadLimitKBpsChanged);
}

bool AppController::torrentUploadBoostSeeding() const
{
    return setting("engine/torrentUploadBoostSeeding", true).toBool();
}

void AppController::setTorrentUploadBoostSeeding(bool enabled)
{
    updatePreference("engine/torrentUploadBoostSeeding", enabled, torrentUploadBoostSeeding(),
        &AppController::torrentUploadBoostSeedingChanged);
}

bool AppController::closeToTray() const
{
    return setting("app/closeToTray", true).toBool();
}

void AppController::setCloseToTray(bool enabled)
{
    updatePreference("app/closeToTray", enabled, closeToTray(), &AppController::closeToTrayChanged);
}

bool AppController::runAtStartup() const
{
    if (!qv::platform::autostartCommand(kRunEntryName).isEmpty())
        return true;
    for (const char *legacy : kRunValueNamesLegacy) {
        if (!qv::platform::autostartCommand(QLatin1String(legacy)).isEmpty())
            return true;
    }
    return false;
}

void AppController::setRunAtStartup(bool enable)
{
    for (const char *legacy : kRunValueNamesLegacy)
        qv::platform::removeAutostartEntry(QLatin1String(legacy));
    bool done = false;
    if (enable) {
        // Started hidden in the tray at log-in.
        done = qv::platform::writeAutostartEntry(kRunEntryName,
            QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), QStringLiteral("--tray"));
    } else {
        done = qv::platform::removeAutostartEntry(kRunEntryName);
    }
    if (!done)
        qWarning() << "[AppController] could not update the start-at-log-in entry"
                   << qv::platform::autostartEntryPath(kRunEntryName);
    emit runAtStartupChanged();
}

QString AppController::language() const
{
    return setting("app/language", QStringLiteral("en")).toString();
}

void AppController::setLanguage(const QString &lang)
{
    if (!storeIfChanged("app/language", lang, language()))
        return;
    emit languageChanged();
    if (qmlEngine)
        qmlEngine->retranslate();
}

bool AppController::torrentSupportEnabled() const
{
    return setting("engine/torrentSupportEnabled", true).toBool();
}

void AppController::setTorrentSupportEnabled(bool enabled)
{
    if (!storeIfChanged("engine/torrentSupportEnabled", enabled, torrentSupportEnabled()))
        return;
    emit torrentSupportEnabledChanged();
    emit tasksChanged();
}

bool AppController::disableSeeding() const
{
    return setting("engine/disableSeeding", false).toBool();
}

void AppController::setDisableSeeding(bool disabled)
{
    updatePreference(
        "engine/disableSeeding", disabled, disableSeeding(), &AppController::disableSeedingChanged);
}

bool AppController::allowQualityFallback() const
{
    return setting("engine/allowQualityFallback", true).toBool();
}

void AppController::setAllowQualityFallback(bool allowed)
{
    updatePreference("engine/allowQualityFallback", allowed, allowQualityFallback(),
        &AppController::allowQualityFallbackChanged);
}

bool AppController::downloadSubtitles() const
{
    return setting("engine/downloadSubtitles", true).toBool();
}

void AppController::setDownloadSubtitles(bool enabled)
{
    updatePreference(
        "engine/downloadSubtitles", enabled, downloadSubtitles(), &AppController::downloadSubtitlesChanged);
}

bool AppController::youtubeForceMp4() const
{
    return setting("engine/youtubeForceMp4", true).toBool();
}

void AppController::setYoutubeForceMp4(bool enabled)
{
    updatePreference(
        "engine/youtubeForceMp4", enabled, youtubeForceMp4(), &AppController::youtubeForceMp4Changed);
}

QString AppController::subtitleLanguage() const
{
    return setting("engine/subtitleLanguage", QStringLiteral("en")).toString();
}

void AppController::setSubtitleLanguage(const QString &lang)
{
    QString value = lang.trimmed();
    if (value.isEmpty())
        value = QStringLiteral("en");
    updatePreference(
        "engine/subtitleLanguage", value, subtitleLanguage(), &AppController::subtitleLanguageChanged);
}

bool AppController::autoDetectPlaylist() const
{
    return setting("ui/autoDetectPlaylist", true).toBool();
}

void AppController::setAutoDetectPlaylist(bool enabled)
{
    if (!storeIfChanged("ui/autoDetectPlaylist", enabled, autoDetectPlaylist()))
        return;
    clipboardMonitor->enabled = enabled;
    emit autoDetectPlaylistChanged();
}

QString AppController::lastPlaylistSaveDir() const
{
    return setting("ui/lastPlaylistSaveDir", defaultSaveDir()).toString();
}

void AppController::setLastPlaylistSaveDir(const QString &dir)
{
    updatePreference(
        "ui/lastPlaylistSaveDir", dir, lastPlaylistSaveDir(), &AppController::lastPlaylistSaveDirChanged);
}

bool AppController::playlistDisableConfirmed() const
{
    return setting("ui/playlistDisableConfirmed", false).toBool();
}

void AppController::setPlaylistDisableConfirmed(bool confirmed)
{
    updatePreference("ui/playlistDisableConfirmed", confirmed, playlistDisableConfirmed(),
        &AppController::playlistDisableConfirmedChanged);
}

void AppController::setPledgeAccepted(bool accepted)
{
    if (accepted == m_pledgeAccepted)
        return;
    m_pledgeAccepted = accepted;
    storeSetting("app/pledgeAccepted", accepted);
    emit pledgeAcceptedChanged();
    // Before the window exists, its creation starts the deferred work instead.
    if (accepted && qmlLoaded)
        runDeferredStartup();
}

bool AppController::mp4BadgeSeen() const
{
    return setting("ui/mp4BadgeSeen", false).toBool();
}

void AppController::setMp4BadgeSeen(bool seen)
{
    updatePreference("ui/mp4BadgeSeen", seen, mp4BadgeSeen(), &AppController::mp4BadgeSeenChanged);
}

bool AppController::tutorialShown() const
{
    return setting("onboarding/tutorialShown", false).toBool();
}

QString AppController::totalDownloadedText() const
{
    return DownloadTask::humanSize(setting("stats/totalBytesDownloaded", 0).toLongLong());
}

int AppController::totalDownloadedCount() const
{
    return setting("stats/totalDownloadsCount", 0).toInt();
}

QString AppController::appVersion() const
{
    return QCoreApplication::applicationVersion();
}

QString AppController::appBuild() const
{
    return QStringLiteral("2026110201");
}

void AppController::applySpeedLimit()
{
    engine->setSpeedLimit(speedLimitEnabled() ? qint64(speedLimitKBps()) * 1024 : 0);
}

void AppController::applyAppIcon()
{
    // The desktop takes the window icon set at start-up; there is no separate light or dark
    // application icon to switch to.
}
