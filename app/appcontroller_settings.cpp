// Preferences as the window sees them: each property forwards to the preferences table, whose
// change signals reach the window through the controller's own (wired in the constructor).

#include "appcontroller.h"

#include "app/appbuild.h"
#include "app/preferences.h"
#include "browser/clipboardmonitor.h"
#include "engine/downloadengine.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QQmlEngine>

// Wires preference changes in three groups. First come the slots that act on a value (the engine
// limit, the clipboard monitor, the cached seeding flag). Then a table re-emits each preference
// signal as the controller's own. Last come follow-ups to the window's signal. For one signal, Qt
// calls directly connected slots in the order they were connected, so moving a group changes what
// the window sees first. For example, applySpeedLimit has already updated the engine when
// speedLimitKBpsChanged reaches QML.
void AppController::connectPreferences()
{
    // Components apply a value before the window hears of it.
    connect(preferences, &Preferences::speedLimitEnabledChanged, this, &AppController::applySpeedLimit);
    // Both the switch and the rate lead to applySpeedLimit, which reads the combined byte value
    // again, so either change sends one fresh number to the engine.
    connect(preferences, &Preferences::speedLimitKBpsChanged, this, &AppController::applySpeedLimit);
    // The lambda reads the stored preference rather than a signal argument, so the monitor always
    // takes the value as it now stands in the table.
    connect(preferences, &Preferences::autoDetectPlaylistChanged, this,
        [this] { clipboardMonitor->enabled = preferences->autoDetectPlaylist(); });

    // The cached flag is read once before the connection exists, so it is correct from the start,
    // and the lambda then keeps it in step; code reading m_seedingDisabled relies on both steps.
    m_seedingDisabled = preferences->disableSeeding();
    connect(preferences, &Preferences::disableSeedingChanged, this,
        [this] { m_seedingDisabled = preferences->disableSeeding(); });

    using Forward = std::pair<void (Preferences::*)(), void (AppController::*)()>;
    const Forward forwards[] = {
        { &Preferences::defaultSaveDirChanged, &AppController::defaultSaveDirChanged },
        { &Preferences::appIconModeChanged, &AppController::appIconModeChanged },
        { &Preferences::segmentCountChanged, &AppController::segmentCountChanged },
        { &Preferences::speedLimitEnabledChanged, &AppController::speedLimitEnabledChanged },
        { &Preferences::speedLimitKBpsChanged, &AppController::speedLimitKBpsChanged },
        { &Preferences::torrentUploadLimitEnabledChanged, &AppController::torrentUploadLimitEnabledChanged },
        { &Preferences::torrentUploadLimitKBpsChanged, &AppController::torrentUploadLimitKBpsChanged },
        { &Preferences::torrentUploadBoostSeedingChanged, &AppController::torrentUploadBoostSeedingChanged },
        { &Preferences::closeToTrayChanged, &AppController::closeToTrayChanged },
        { &Preferences::runAtStartupChanged, &AppController::runAtStartupChanged },
        { &Preferences::languageChanged, &AppController::languageChanged },
        { &Preferences::torrentSupportEnabledChanged, &AppController::torrentSupportEnabledChanged },
        { &Preferences::disableSeedingChanged, &AppController::disableSeedingChanged },
        { &Preferences::allowQualityFallbackChanged, &AppController::allowQualityFallbackChanged },
        { &Preferences::downloadSubtitlesChanged, &AppController::downloadSubtitlesChanged },
        { &Preferences::youtubeForceMp4Changed, &AppController::youtubeForceMp4Changed },
        { &Preferences::subtitleLanguageChanged, &AppController::subtitleLanguageChanged },
        { &Preferences::autoDetectPlaylistChanged, &AppController::autoDetectPlaylistChanged },
        { &Preferences::lastPlaylistSaveDirChanged, &AppController::lastPlaylistSaveDirChanged },
        { &Preferences::playlistDisableConfirmedChanged, &AppController::playlistDisableConfirmedChanged },
        { &Preferences::pledgeAcceptedChanged, &AppController::pledgeAcceptedChanged },
        { &Preferences::mp4BadgeSeenChanged, &AppController::mp4BadgeSeenChanged },
        { &Preferences::postQueueActionChanged, &AppController::postQueueActionChanged },
        { &Preferences::maxSimultaneousDownloadsChanged, &AppController::maxSimultaneousDownloadsChanged },
        { &Preferences::scheduleChanged, &AppController::scheduleChanged },
        { &Preferences::maxActiveTorrentsChanged, &AppController::maxActiveTorrentsChanged },
        { &Preferences::storeInstalledPromptDismissedChanged,
            &AppController::storeInstalledPromptDismissedChanged },
    };
    // One connection per pair, made after the component slots above, so e.g. disableSeedingChanged
    // updates m_seedingDisabled before the window hears of it.
    for (const Forward &f : forwards)
        connect(preferences, f.first, this, f.second);

    // What follows the window's own signal.
    connect(preferences, &Preferences::languageChanged, this, [this] {
        // qmlEngine is null until the window has been created; retranslate re-evaluates QML
        // bindings that use translated strings, and it runs after the forwarded languageChanged.
        if (qmlEngine)
            qmlEngine->retranslate();
    });
    // Turning torrent support on or off also announces tasksChanged, so views built from the task
    // set are rebuilt.
    connect(preferences, &Preferences::torrentSupportEnabledChanged, this, &AppController::tasksChanged);
    // Deferred start-up has two entry points: this one, when the pledge is accepted after the
    // window has loaded, and afterQmlLoaded, when it was accepted earlier; withdrawing the pledge
    // (false) does nothing here.
    connect(preferences, &Preferences::pledgeAcceptedChanged, this, [this] {
        // Before the window exists, its creation starts the deferred work instead.
        if (preferences->pledgeAccepted() && qmlLoaded)
            runDeferredStartup();
    });
}

// Each getter in this run reads straight from preferences, and each setter writes through
// preferences; a setter emits nothing itself, and the window learns of a change only through the
// forwarded signal wired above.
QString AppController::defaultSaveDir() const
{
    return preferences->defaultSaveDir();
}

void AppController::setDefaultSaveDir(const QString &dir)
{
    // Whether an unchanged value fires a change signal is decided inside Preferences::set, not
    // here.
    preferences->set(Preferences::DefaultSaveDir, dir);
}

QString AppController::appIconMode() const
{
    return preferences->appIconMode();
}

void AppController::setAppIconMode(const QString &mode)
{
    preferences->set(Preferences::AppIconMode, mode);
}

int AppController::segmentCount() const
{
    return preferences->segmentCount();
}

void AppController::setSegmentCount(int count)
{
    // No range check at this level: whatever int the window passes goes to preferences as given.
    preferences->set(Preferences::SegmentCount, count);
}

bool AppController::speedLimitEnabled() const
{
    return preferences->speedLimitEnabled();
}

void AppController::setSpeedLimitEnabled(bool enabled)
{
    // Through the connections above, this write reaches the engine via applySpeedLimit before
    // speedLimitEnabledChanged is re-emitted to the window.
    preferences->set(Preferences::SpeedLimitEnabled, enabled);
}

int AppController::speedLimitKBps() const
{
    return preferences->speedLimitKBps();
}

void AppController::setSpeedLimitKBps(int kbps)
{
    // Same route as the switch: the engine limit is updated first, then the window's
    // speedLimitKBpsChanged.
    preferences->set(Preferences::SpeedLimitKBps, kbps);
}

bool AppController::torrentUploadLimitEnabled() const
{
    return preferences->torrentUploadLimitEnabled();
}

void AppController::setTorrentUploadLimitEnabled(bool enabled)
{
    preferences->set(Preferences::TorrentUploadLimitEnabled, enabled);
}

int AppController::torrentUploadLimitKBps() const
{
    return preferences->torrentUploadLimitKBps();
}

void AppController::setTorrentUploadLimitKBps(int kbps)
{
    preferences->set(Preferences::TorrentUploadLimitKBps, kbps);
}

bool AppController::torrentUploadBoostSeeding() const
{
    return preferences->torrentUploadBoostSeeding();
}

void AppController::setTorrentUploadBoostSeeding(bool enabled)
{
    preferences->set(Preferences::TorrentUploadBoostSeeding, enabled);
}

bool AppController::closeToTray() const
{
    return preferences->closeToTray();
}

void AppController::setCloseToTray(bool enabled)
{
    preferences->set(Preferences::CloseToTray, enabled);
}

QString AppController::language() const
{
    return preferences->language();
}

void AppController::setLanguage(const QString &lang)
{
    preferences->set(Preferences::Language, lang);
}

bool AppController::torrentSupportEnabled() const
{
    return preferences->torrentSupportEnabled();
}

void AppController::setTorrentSupportEnabled(bool enabled)
{
    // Besides the forwarded signal, this change also causes tasksChanged through the follow-up
    // connection.
    preferences->set(Preferences::TorrentSupportEnabled, enabled);
}

bool AppController::disableSeeding() const
{
    return preferences->disableSeeding();
}

void AppController::setDisableSeeding(bool disabled)
{
    // The cached m_seedingDisabled follows this write before the window's disableSeedingChanged
    // fires.
    preferences->set(Preferences::DisableSeeding, disabled);
}

bool AppController::allowQualityFallback() const
{
    return preferences->allowQualityFallback();
}

void AppController::setAllowQualityFallback(bool allowed)
{
    preferences->set(Preferences::AllowQualityFallback, allowed);
}

bool AppController::downloadSubtitles() const
{
    return preferences->downloadSubtitles();
}

void AppController::setDownloadSubtitles(bool enabled)
{
    preferences->set(Preferences::DownloadSubtitles, enabled);
}

bool AppController::youtubeForceMp4() const
{
    return preferences->youtubeForceMp4();
}

void AppController::setYoutubeForceMp4(bool enabled)
{
    preferences->set(Preferences::YoutubeForceMp4, enabled);
}

QString AppController::subtitleLanguage() const
{
    return preferences->subtitleLanguage();
}

void AppController::setSubtitleLanguage(const QString &lang)
{
    preferences->set(Preferences::SubtitleLanguage, lang);
}

bool AppController::autoDetectPlaylist() const
{
    return preferences->autoDetectPlaylist();
}

void AppController::setAutoDetectPlaylist(bool enabled)
{
    // The clipboard monitor's enabled flag follows this value straight away through the component
    // connection.
    preferences->set(Preferences::AutoDetectPlaylist, enabled);
}

QString AppController::lastPlaylistSaveDir() const
{
    return preferences->lastPlaylistSaveDir();
}

void AppController::setLastPlaylistSaveDir(const QString &dir)
{
    preferences->set(Preferences::LastPlaylistSaveDir, dir);
}

bool AppController::playlistDisableConfirmed() const
{
    return preferences->playlistDisableConfirmed();
}

void AppController::setPlaylistDisableConfirmed(bool confirmed)
{
    preferences->set(Preferences::PlaylistDisableConfirmed, confirmed);
}

bool AppController::mp4BadgeSeen() const
{
    return preferences->mp4BadgeSeen();
}

void AppController::setMp4BadgeSeen(bool seen)
{
    preferences->set(Preferences::Mp4BadgeSeen, seen);
}

bool AppController::runAtStartup() const
{
    return preferences->runAtStartup();
}

void AppController::setRunAtStartup(bool enable)
{
    // Unlike the other setters here, which go through the generic set, this one goes through its
    // own method on Preferences.
    preferences->setRunAtStartup(enable);
}

bool AppController::pledgeAccepted() const
{
    return preferences->pledgeAccepted();
}

void AppController::setPledgeAccepted(bool accepted)
{
    // Accepting can start runDeferredStartup through the pledge connection, but only once the
    // window has loaded.
    preferences->setPledgeAccepted(accepted);
}

// Read-only from the controller's side: no entry in the forwarding table re-emits a change for
// this value.
bool AppController::tutorialShown() const
{
    return preferences->tutorialShown();
}

QString AppController::totalDownloadedText() const
{
    // The byte total is formatted by DownloadTask::humanSize; neither this nor the count below has
    // a forwarded change signal, so the window sees new totals only when it reads them again.
    return DownloadTask::humanSize(preferences->totalBytesDownloaded());
}

int AppController::totalDownloadedCount() const
{
    return preferences->totalDownloadsCount();
}

QString AppController::appVersion() const
{
    // Whatever version the application object was given; the pending-update check compares it as
    // text against a stored version.
    return QCoreApplication::applicationVersion();
}

QString AppController::appBuild() const
{
    return appBuildNumber();
}

void AppController::applySpeedLimit()
{
    // The controller does no arithmetic: whatever speedLimitBytes derives from the switch and the
    // rate, including the value for a disabled limit, goes to the engine unchanged.
    engine->setSpeedLimit(preferences->speedLimitBytes());
}

void AppController::applyAppIcon()
{
    // The desktop takes the window icon set at start-up; there is no separate light or dark
    // application icon to switch to.
}
