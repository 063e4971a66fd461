/*
 * Keeps the user's preferences in the application's default QSettings store, described by one
 * table with a row per Key: the settings name, type, default, normaliser, change signal and
 * signalling rule. Reads go through value and stored, which look up the row, read the store with
 * defaultOf as the fallback and convert the result to the row's type. set normalises and converts
 * the value, skips an unchanged WhenChanged row, writes, then emits the row's signal. The language
 * is mirrored in a mutex-guarded member that the constructor, set and remove keep equal to the
 * store, and the pledge flag is loaded once into a member that setPledgeAccepted updates together
 * with the store.
 */
#include "preferences.h"

#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The start-at-log-in entry, and the names earlier versions used for it (removed on every
// write, read as "on").
const QString kRunEntryName = QStringLiteral("Tarrowind");
// Both runAtStartup and setRunAtStartup walk this array, so a name added here is read as "on" and
// removed on every write.
const char *const kRunValueNamesLegacy[] = { "Quorvane", "Razidave Dovezir" };

// Feature keys sit outside the row table, so they bypass row(), have no default beyond false and
// no change signal.
const QString kFeatureSeenPrefix = QStringLiteral("whatsnew/seen/");

// Non-numbers read as 0 and so become 1; for example 40 becomes 16 and -3 becomes 1.
QVariant clampSegments(const QVariant &v)
{
    return qBound(1, v.toInt(), 16);
}

// Used for the speed caps and the active-torrent limit: -50 becomes 0.
QVariant atLeastZero(const QVariant &v)
{
    return qMax(0, v.toInt());
}

// Case is folded before the test, so "Dark" is stored as "dark", while "blue" or an empty string
// is stored as "auto".
QVariant iconMode(const QVariant &v)
{
    const QString mode = v.toString().toLower();
    if (mode == QLatin1String("light") || mode == QLatin1String("dark"))
        return mode;
    return QStringLiteral("auto");
}

// Whitespace alone counts as empty: "  " is stored as "en", and " fr " as "fr".
QVariant subtitleLanguage(const QVariant &v)
{
    const QString lang = v.toString().trimmed();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}

// Hibernating and quitting are actions of a queue, not of the whole program.
QVariant wholeProgramAction(const QVariant &v)
{
    // Out-of-range codes are pulled to the nearest end: 5 becomes 2 and -1 becomes 0.
    return qBound(0, v.toInt(), 2);
}

using P = Preferences;
using S = Preferences::Signal;
// Short aliases so that each row of the table fits on one or two lines.
constexpr auto Bool = QMetaType::Bool;
constexpr auto Int = QMetaType::Int;
constexpr auto LongLong = QMetaType::LongLong;
constexpr auto ULongLong = QMetaType::ULongLong;
constexpr auto String = QMetaType::QString;

// Every key of the store, in the order of Preferences::Key.
const P::Row kRows[] = {
    { P::DefaultSaveDir, "paths/defaultSaveDir", String, {}, nullptr, &P::defaultSaveDirChanged, S::Always },
    { P::AppIconMode, "ui/appIconMode", String, QStringLiteral("auto"), iconMode, &P::appIconModeChanged,
        S::WhenChanged },
    { P::SegmentCount, "engine/segmentCount", Int, 8, clampSegments, &P::segmentCountChanged, S::Always },
    { P::SpeedLimitEnabled, "engine/speedLimitEnabled", Bool, false, nullptr, &P::speedLimitEnabledChanged,
        S::WhenChanged },
    { P::SpeedLimitKBps, "engine/speedLimitKBps", Int, 0, atLeastZero, &P::speedLimitKBpsChanged,
        S::WhenChanged },
    { P::TorrentUploadLimitEnabled, "engine/torrentUploadLimitEnabled", Bool, false, nullptr,
        &P::torrentUploadLimitEnabledChanged, S::WhenChanged },
    { P::TorrentUploadLimitKBps, "engine/torrentUploadLimitKBps", Int, 0, atLeastZero,
        &P::torrentUploadLimitKBpsChanged, S::WhenChanged },
    { P::TorrentUploadBoostSeeding, "engine/torrentUploadBoostSeeding", Bool, true, nullptr,
        &P::torrentUploadBoostSeedingChanged, S::WhenChanged },
    { P::CloseToTray, "app/closeToTray", Bool, true, nullptr, &P::closeToTrayChanged, S::WhenChanged },
    { P::Language, "app/language", String, QStringLiteral("en"), nullptr, &P::languageChanged,
        S::WhenChanged },
    { P::TorrentSupportEnabled, "engine/torrentSupportEnabled", Bool, true, nullptr,
        &P::torrentSupportEnabledChanged, S::WhenChanged },
    { P::DisableSeeding, "engine/disableSeeding", Bool, false, nullptr, &P::disableSeedingChanged,
        S::WhenChanged },
    { P::AllowQualityFallback, "engine/allowQualityFallback", Bool, true, nullptr,
        &P::allowQualityFallbackChanged, S::WhenChanged },
    { P::DownloadSubtitles, "engine/downloadSubtitles", Bool, true, nullptr, &P::downloadSubtitlesChanged,
        S::WhenChanged },
    { P::YoutubeForceMp4, "engine/youtubeForceMp4", Bool, true, nullptr, &P::youtubeForceMp4Changed,
        S::WhenChanged },
    { P::SubtitleLanguage, "engine/subtitleLanguage", String, QStringLiteral("en"), subtitleLanguage,
        &P::subtitleLanguageChanged, S::WhenChanged },
    { P::AutoDetectPlaylist, "ui/autoDetectPlaylist", Bool, true, nullptr, &P::autoDetectPlaylistChanged,
        S::WhenChanged },
    { P::LastPlaylistSaveDir, "ui/lastPlaylistSaveDir", String, {}, nullptr, &P::lastPlaylistSaveDirChanged,
        S::WhenChanged },
    { P::PlaylistDisableConfirmed, "ui/playlistDisableConfirmed", Bool, false, nullptr,
        &P::playlistDisableConfirmedChanged, S::WhenChanged },
    { P::PledgeAccepted, "app/pledgeAccepted", Bool, false, nullptr, nullptr, S::WhenChanged },
    { P::Mp4BadgeSeen, "ui/mp4BadgeSeen", Bool, false, nullptr, &P::mp4BadgeSeenChanged, S::WhenChanged },
    { P::TutorialShown, "onboarding/tutorialShown", Bool, false, nullptr, nullptr, S::WhenChanged },
    { P::TotalBytesDownloaded, "stats/totalBytesDownloaded", LongLong, 0, nullptr, nullptr, S::WhenChanged },
    { P::TotalDownloadsCount, "stats/totalDownloadsCount", Int, 0, nullptr, nullptr, S::WhenChanged },
    { P::FirstLaunchPermissionsTriggered, "app/firstLaunchPermissionsTriggered", Bool, false, nullptr,
        nullptr, S::WhenChanged },
    { P::StartupDefaultApplied, "startup/defaultApplied", Bool, false, nullptr, nullptr, S::WhenChanged },
    { P::TelemetryUuid, "telemetry/uuid", String, QString(), nullptr, nullptr, S::WhenChanged },
    { P::FeedbackEndpoint, "feedback/endpoint", String, QString(), nullptr, nullptr, S::WhenChanged },
    // Written on every call: the key's presence alone keeps a recorded update, even an empty label.
    { P::UpdatePendingVersion, "update/pendingVersion", String, QString(), nullptr, nullptr, S::Always },
    { P::UpdatePendingBuild, "update/pendingBuild", Int, 0, nullptr, nullptr, S::WhenChanged },
    // Written whenever the installer's flag changes, whatever the store holds at that moment.
    { P::UpdateRestartPending, "update/restartPending", Bool, false, nullptr, nullptr, S::Always },
    // The digest the waiting installer had when it was verified; it is checked again before launch.
    { P::UpdateInstallerSha256, "update/installerSha256", String, QString(), nullptr, nullptr,
        S::WhenChanged },
    { P::LastRunBuild, "meta/lastRunBuild", ULongLong, 0, nullptr, nullptr, S::WhenChanged },
    { P::PostQueueAction, "engine/postQueueAction", Int, 0, wholeProgramAction, &P::postQueueActionChanged,
        S::WhenChanged },
    { P::MaxSimultaneousDownloads, "queue/maxSimultaneousDownloads", Int, 2, nullptr,
        &P::maxSimultaneousDownloadsChanged, S::WhenChanged },
    // Its signal is the controller's own: switching the queue does more than store the value.
    { P::QueueActive, "queue/queueActive", Bool, false, nullptr, nullptr, S::Always },
    { P::ScheduleEnabled, "schedule/enabled", Bool, false, nullptr, &P::scheduleChanged, S::Always },
    { P::ScheduleTime, "schedule/time", String, QStringLiteral("20:00"), nullptr, &P::scheduleChanged,
        S::Always },
    { P::ScheduleDays, "schedule/days", String, QString(), nullptr, &P::scheduleChanged, S::Always },
    { P::ScheduleStopEnabled, "schedule/stopEnabled", Bool, false, nullptr, &P::scheduleChanged, S::Always },
    { P::ScheduleStopTime, "schedule/stopTime", String, QStringLiteral("23:00"), nullptr, &P::scheduleChanged,
        S::Always },
    { P::ScheduleLastRun, "schedule/lastRun", String, QString(), nullptr, nullptr, S::WhenChanged },
    { P::ScheduleStopLastRun, "schedule/stopLastRun", String, QString(), nullptr, nullptr, S::WhenChanged },
    { P::MaxActiveTorrents, "torrent/maxActive", Int, 1, atLeastZero, &P::maxActiveTorrentsChanged,
        S::WhenChanged },
    { P::StoreInstalledPromptDismissed, "extension/storeInstalledPromptDismissed", Bool, false, nullptr,
        &P::storeInstalledPromptDismissedChanged, S::WhenChanged },
};
// The count alone is checked at compile time; the order of the rows is checked by the assertion in
// row().
static_assert(sizeof(kRows) / sizeof(kRows[0]) == Preferences::KeyCount, "one row per key");

// A value that cannot be converted is left as a null value of the target type, so the getters then
// read 0, false or an empty string.
QVariant converted(QVariant v, QMetaType::Type type)
{
    v.convert(QMetaType(type));
    return v;
}

} // namespace

// The pledge flag is read once here, so later changes to the store made outside setPledgeAccepted
// are not seen by pledgeAccepted().
Preferences::Preferences(QObject *parent)
    : QObject(parent)
    , m_pledgeAccepted(value(PledgeAccepted).toBool())
{
    // stored() is used instead of value(), because value(Language) would return the cache, which
    // is still empty at this point.
    keepLanguage(stored(Language).toString());
}

QString Preferences::language() const
{
    // The lock pairs with keepLanguage, so a reader on another thread never sees a half-assigned
    // string.
    const QMutexLocker lock(&m_languageLock);
    return m_language;
}

void Preferences::keepLanguage(const QString &language)
{
    const QMutexLocker lock(&m_languageLock);
    m_language = language;
}

// The Key is the index into kRows; in debug builds the assertion also checks that the row found
// carries that same key.
const Preferences::Row &Preferences::row(Key key)
{
    Q_ASSERT(key >= 0 && key < KeyCount && kRows[key].key == key);
    return kRows[key];
}

QVariant Preferences::defaultOf(Key key) const
{
    switch (key) {
    // Computed on each call from the platform's Downloads location, giving
    // "<Downloads>/Tarrowind/Downloads".
    case DefaultSaveDir: {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        return QDir(downloads).filePath(QStringLiteral("Tarrowind/Downloads"));
    }
    case LastPlaylistSaveDir:
        // Follows the current save folder: the stored DefaultSaveDir, or its computed default
        // while that key is absent too.
        return defaultSaveDir();
    default:
        return row(key).fallback;
    }
}

QVariant Preferences::value(Key key) const
{
    // The cache answers for Language so that frequent translation lookups never open the settings
    // store.
    if (key == Language)
        return language();
    return stored(key);
}

QVariant Preferences::stored(Key key) const
{
    // defaultOf is evaluated even when the key is present, which for DefaultSaveDir means a path
    // lookup on every read.
    const Row &r = row(key);
    // Stored values are not validated on read: only setters clamp.
    return converted(QSettings().value(QLatin1String(r.name), defaultOf(key)), r.type);
}

bool Preferences::contains(Key key) const
{
    // Tells an absent key apart from one that holds its default, for example an empty
    // update/pendingVersion.
    return QSettings().contains(QLatin1String(row(key).name));
}

void Preferences::remove(Key key)
{
    QSettings().remove(QLatin1String(row(key).name));
    // Re-reading after the removal resets the cache to the row's default, so language() returns
    // "en" once the key is gone.
    if (key == Language)
        keepLanguage(stored(Language).toString());
}

bool Preferences::set(Key key, const QVariant &given)
{
    const Row &r = row(key);
    // Normalising runs before conversion, so set(SegmentCount, "40") is clamped to 16 and stored
    // as the int 16.
    const QVariant v = converted(r.normalise ? r.normalise(given) : given, r.type);
    // The comparison uses value(), the default while the key is absent, so writing the default to
    // an absent WhenChanged key leaves it absent and returns false; for Language it compares
    // against the cache.
    if (r.signal == Signal::WhenChanged && v == value(key))
        return false;
    QSettings().setValue(QLatin1String(r.name), v);
    // The cache is updated before the signal, so handlers of languageChanged that call language()
    // already see the new value.
    if (key == Language)
        keepLanguage(v.toString());
    // Rows with a null signal, such as QueueActive or UpdatePendingVersion, are still written but
    // notify no one.
    if (r.changed)
        emit(this->*r.changed)();
    return true;
}

qint64 Preferences::speedLimitBytes() const
{
    // Widened before multiplying, so a large KBps cannot overflow int; 512 KBps gives 524288 bytes
    // per second.
    return speedLimitEnabled() ? qint64(speedLimitKBps()) * 1024 : 0;
}

void Preferences::setPledgeAccepted(bool accepted)
{
    // Compared with the in-memory copy, not the store, so a repeated call neither writes nor
    // signals.
    if (accepted == m_pledgeAccepted)
        return;
    m_pledgeAccepted = accepted;
    // Writes the key directly instead of calling set(), keeping the member and the store updated
    // together.
    QSettings().setValue(QLatin1String(row(PledgeAccepted).name), accepted);
    emit pledgeAcceptedChanged();
}

bool Preferences::featureSeen(const QString &feature) const
{
    return QSettings().value(kFeatureSeenPrefix + feature, false).toBool();
}

void Preferences::setFeatureSeen(const QString &feature)
{
    // Only true is ever written here; nothing in this class clears a feature's key.
    QSettings().setValue(kFeatureSeenPrefix + feature, true);
}

bool Preferences::runAtStartup() const
{
    // The current entry is checked first; any legacy entry with a non-empty command also counts as
    // enabled.
    if (!qv::platform::autostartCommand(kRunEntryName).isEmpty())
        return true;
    for (const char *legacy : kRunValueNamesLegacy) {
        if (!qv::platform::autostartCommand(QLatin1String(legacy)).isEmpty())
            return true;
    }
    return false;
}

void Preferences::setRunAtStartup(bool enable)
{
    // Legacy entries are removed whether enabling or disabling, so at most the current entry
    // remains afterwards.
    for (const char *legacy : kRunValueNamesLegacy)
        qv::platform::removeAutostartEntry(QLatin1String(legacy));
    bool done = false;
    if (enable) {
        // Started hidden in the tray at log-in.
        done = qv::platform::writeAutostartEntry(kRunEntryName,
            QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), QStringLiteral("--tray"));
    } else {
        // Only the current name is removed here, because the legacy names were removed above.
        done = qv::platform::removeAutostartEntry(kRunEntryName);
    }
    if (!done)
        qWarning() << "[Preferences] could not update the start-at-log-in entry"
                   << qv::platform::autostartEntryPath(kRunEntryName);
    // Emitted even after a failure, so listeners re-reading runAtStartup() get the entry's actual
    // state.
    emit runAtStartupChanged();
}
