#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

// The user's preferences in the per-user settings store, described by one table: each key's
// name, type, default, clamp and change signal. Getters read the store on every call, except the
// pledge and the language, which are kept in memory (every translated text asks for the language);
// setters write the store and signal the change. Components
// that apply a value (the speed cap, the clipboard watcher, retranslation) connect to the
// signals; the window reaches them through the controller's properties.
class Preferences : public QObject
{
    Q_OBJECT

public:
    enum Key {
        // What the settings page and the window read and write.
        DefaultSaveDir,
        AppIconMode,
        SegmentCount,
        SpeedLimitEnabled,
        SpeedLimitKBps,
        TorrentUploadLimitEnabled,
        TorrentUploadLimitKBps,
        TorrentUploadBoostSeeding,
        CloseToTray,
        Language,
        TorrentSupportEnabled,
        DisableSeeding,
        AllowQualityFallback,
        DownloadSubtitles,
        YoutubeForceMp4,
        SubtitleLanguage,
        AutoDetectPlaylist,
        LastPlaylistSaveDir,
        PlaylistDisableConfirmed,
        PledgeAccepted,
        Mp4BadgeSeen,
        TutorialShown,
        // Counters raised by completion.
        TotalBytesDownloaded,
        TotalDownloadsCount,
        // Start-up, updates, what's new and feedback.
        FirstLaunchPermissionsTriggered,
        StartupDefaultApplied,
        TelemetryUuid,
        FeedbackEndpoint,
        UpdatePendingVersion,
        UpdatePendingBuild,
        UpdateRestartPending,
        UpdateInstallerSha256,
        LastRunBuild,
        // Queues, the daily schedule, torrents and the browser extension.
        PostQueueAction,
        MaxSimultaneousDownloads,
        QueueActive,
        ScheduleEnabled,
        ScheduleTime,
        ScheduleDays,
        ScheduleStopEnabled,
        ScheduleStopTime,
        // The minute at which each daily rule last fired ("yyyy-MM-dd hh:mm").
        ScheduleLastRun,
        ScheduleStopLastRun,
        MaxActiveTorrents,
        StoreInstalledPromptDismissed,
        KeyCount
    };
    Q_ENUM(Key)

    // When a setter signals: only when the stored value changed, or on every call (the settings
    // page writes some values together and reloads on the signal). A row of the second kind is
    // also written on every call, with or without a change signal.
    enum class Signal { WhenChanged, Always };

    struct Row
    {
        Key key;
        const char *name;
        QMetaType::Type type;
        QVariant fallback; // invalid: the default is computed (see defaultOf)
        QVariant (*normalise)(const QVariant &); // the setter's clamp; null: stored as given
        void (Preferences::*changed)(); // null: no change signal
        Signal signal;
    };

    explicit Preferences(QObject *parent = nullptr);

    static const Row &row(Key key);
    // The stored value converted to the key's type, or its default while the key is absent.
    QVariant value(Key key) const;
    // The value a getter returns while the key is absent.
    QVariant defaultOf(Key key) const;
    // Clamps `value`, writes it and signals as the key's row says; true when it wrote.
    bool set(Key key, const QVariant &value);
    // Whether the store holds the key (some keys mean "absent" on their own).
    bool contains(Key key) const;
    void remove(Key key);

    QString defaultSaveDir() const { return value(DefaultSaveDir).toString(); }
    QString appIconMode() const { return value(AppIconMode).toString(); }
    int segmentCount() const { return value(SegmentCount).toInt(); }
    bool speedLimitEnabled() const { return value(SpeedLimitEnabled).toBool(); }
    int speedLimitKBps() const { return value(SpeedLimitKBps).toInt(); }
    // The global download cap in bytes per second; 0 while switched off.
    qint64 speedLimitBytes() const;
    bool torrentUploadLimitEnabled() const { return value(TorrentUploadLimitEnabled).toBool(); }
    int torrentUploadLimitKBps() const { return value(TorrentUploadLimitKBps).toInt(); }
    bool torrentUploadBoostSeeding() const { return value(TorrentUploadBoostSeeding).toBool(); }
    bool closeToTray() const { return value(CloseToTray).toBool(); }
    // Safe from any thread: the translator asks for it wherever a text is translated.
    QString language() const;
    bool torrentSupportEnabled() const { return value(TorrentSupportEnabled).toBool(); }
    bool disableSeeding() const { return value(DisableSeeding).toBool(); }
    bool allowQualityFallback() const { return value(AllowQualityFallback).toBool(); }
    bool downloadSubtitles() const { return value(DownloadSubtitles).toBool(); }
    bool youtubeForceMp4() const { return value(YoutubeForceMp4).toBool(); }
    QString subtitleLanguage() const { return value(SubtitleLanguage).toString(); }
    bool autoDetectPlaylist() const { return value(AutoDetectPlaylist).toBool(); }
    QString lastPlaylistSaveDir() const { return value(LastPlaylistSaveDir).toString(); }
    bool playlistDisableConfirmed() const { return value(PlaylistDisableConfirmed).toBool(); }
    bool mp4BadgeSeen() const { return value(Mp4BadgeSeen).toBool(); }
    bool tutorialShown() const { return value(TutorialShown).toBool(); }
    qint64 totalBytesDownloaded() const { return value(TotalBytesDownloaded).toLongLong(); }
    int totalDownloadsCount() const { return value(TotalDownloadsCount).toInt(); }

    // Loaded once at construction; the one preference kept in memory.
    bool pledgeAccepted() const { return m_pledgeAccepted; }
    void setPledgeAccepted(bool accepted);

    // Whether the user has opened a feature whose "NEW" badge the window shows: one key per
    // feature, "whatsnew/seen/" followed by the feature's name, false while absent.
    bool featureSeen(const QString &feature) const;
    void setFeatureSeen(const QString &feature);

    // Starting at log-in is the desktop's autostart entry, not a key of the store.
    bool runAtStartup() const;
    void setRunAtStartup(bool enable);

signals:
    void defaultSaveDirChanged();
    void appIconModeChanged();
    void segmentCountChanged();
    void speedLimitEnabledChanged();
    void speedLimitKBpsChanged();
    void torrentUploadLimitEnabledChanged();
    void torrentUploadLimitKBpsChanged();
    void torrentUploadBoostSeedingChanged();
    void closeToTrayChanged();
    void runAtStartupChanged();
    void languageChanged();
    void torrentSupportEnabledChanged();
    void disableSeedingChanged();
    void allowQualityFallbackChanged();
    void downloadSubtitlesChanged();
    void youtubeForceMp4Changed();
    void subtitleLanguageChanged();
    void autoDetectPlaylistChanged();
    void lastPlaylistSaveDirChanged();
    void playlistDisableConfirmedChanged();
    void pledgeAcceptedChanged();
    void mp4BadgeSeenChanged();
    void postQueueActionChanged();
    void maxSimultaneousDownloadsChanged();
    void scheduleChanged();
    void maxActiveTorrentsChanged();
    void storeInstalledPromptDismissedChanged();

private:
    // What the store holds under `key`, or its default.
    QVariant stored(Key key) const;

    void keepLanguage(const QString &language);

    bool m_pledgeAccepted = false;
    mutable QMutex m_languageLock;
    QString m_language;
};
