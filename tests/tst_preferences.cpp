/*
 * Checks the preferences table on its own against an empty settings store. Each key must have one
 * row, and no two rows may share a settings name. Absent keys must read back typed defaults
 * without being written. Setters clamp or normalise their input, and most signal only on a real
 * change, while the schedule and save-folder keys signal on every write. init() empties QSettings
 * before each test, so no value carries from one test to the next. Some tests write QSettings
 * directly before building a Preferences object, to show that reads skip validation and that the
 * pledge is cached while disableSeeding is read again.
 */
#include "testenv.h"

#include "app/preferences.h"

#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The preferences table on its own: keys, defaults, clamps and when a change is signalled.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so each one starts with no stored keys and every read falls
    // back to a default.
    void init() { QSettings().clear(); }

    void tableHasOneRowPerKeyWithItsType()
    {
        Preferences prefs;
        QSet<QByteArray> names;
        // Walks the keys from 0 to KeyCount - 1, so the enum's values must be contiguous.
        for (int k = 0; k < Preferences::KeyCount; ++k) {
            const auto key = Preferences::Key(k);
            const Preferences::Row &row = Preferences::row(key);
            // The row returned for a key must name that same key, which means the table is laid
            // out in enum order.
            QCOMPARE(row.key, key);
            // Two rows with the same settings name would read and write one stored value; the
            // failure message is the repeated name.
            QVERIFY2(!names.contains(row.name), row.name);
            names.insert(row.name);
            // With an empty store, value() returns the default, so this checks that the default's
            // QVariant type is the declared one; for example, TotalBytesDownloaded must default to
            // a qint64.
            QCOMPARE(prefs.value(key).metaType().id(), int(row.type));
        }
    }

    void defaultsWhileAbsent_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        // Each data row is labelled with its settings name, so a failing case names the stored
        // key.
        const auto row = [](Preferences::Key k, const char *name, const QVariant &v) {
            QTest::newRow(name) << int(k) << QString::fromLatin1(name) << v;
        };
        row(Preferences::SegmentCount, "engine/segmentCount", 8);
        row(Preferences::SpeedLimitEnabled, "engine/speedLimitEnabled", false);
        row(Preferences::TorrentUploadBoostSeeding, "engine/torrentUploadBoostSeeding", true);
        row(Preferences::TorrentSupportEnabled, "engine/torrentSupportEnabled", true);
        row(Preferences::AllowQualityFallback, "engine/allowQualityFallback", true);
        row(Preferences::SubtitleLanguage, "engine/subtitleLanguage", QStringLiteral("en"));
        row(Preferences::CloseToTray, "app/closeToTray", true);
        row(Preferences::Language, "app/language", QStringLiteral("en"));
        row(Preferences::AppIconMode, "ui/appIconMode", QStringLiteral("auto"));
        row(Preferences::AutoDetectPlaylist, "ui/autoDetectPlaylist", true);
        // Written as qint64 so that the expected variant carries the type the row declares.
        row(Preferences::TotalBytesDownloaded, "stats/totalBytesDownloaded", qint64(0));
        row(Preferences::MaxSimultaneousDownloads, "queue/maxSimultaneousDownloads", 2);
        row(Preferences::ScheduleTime, "schedule/time", QStringLiteral("20:00"));
        row(Preferences::ScheduleStopTime, "schedule/stopTime", QStringLiteral("23:00"));
        row(Preferences::MaxActiveTorrents, "torrent/maxActive", 1);
    }

    void defaultsWhileAbsent()
    {
        QFETCH(int, key);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        Preferences prefs;
        // Three checks per key: the row's name is the listed settings key, value() yields the
        // default, and contains() stays false, so reading a default does not store it.
        QCOMPARE(QString::fromLatin1(Preferences::row(Preferences::Key(key)).name), name);
        QCOMPARE(prefs.value(Preferences::Key(key)), expected);
        QVERIFY(!prefs.contains(Preferences::Key(key)));
    }

    void foldersFollowTheDownloadsFolder()
    {
        Preferences prefs;
        // The default folder is the platform Downloads location plus a fixed subfolder.
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
            + QStringLiteral("/Tarrowind/Downloads");
        QCOMPARE(prefs.defaultSaveDir(), expected);
        // lastPlaylistSaveDir has no value of its own here, so it falls back to the save folder
        // and follows it after a change.
        QCOMPARE(prefs.lastPlaylistSaveDir(), expected);
        prefs.set(Preferences::DefaultSaveDir, QStringLiteral("/tmp/elsewhere"));
        QCOMPARE(prefs.lastPlaylistSaveDir(), QStringLiteral("/tmp/elsewhere"));
    }

    // Each setter's clamp, and whether writing the same value again signals.
    void settersClampAndSignal_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("stored");
        // The same value is written twice. A count of 2 means every write signals, 1 means only
        // the first write, and 0 means the result already equalled the held value.
        QTest::addColumn<int>("signalsForTwoWrites");
        // The segment rows expect two signals even though the second write stores nothing new: 40
        // is clamped to 16 both times.
        QTest::newRow("segments above 16")
            << int(Preferences::SegmentCount) << QVariant(40) << QVariant(16) << 2;
        QTest::newRow("segments below 1")
            << int(Preferences::SegmentCount) << QVariant(0) << QVariant(1) << 2;
        // -5 is clamped to 0, which is what is already held, so neither write signals.
        QTest::newRow("negative speed cap")
            << int(Preferences::SpeedLimitKBps) << QVariant(-5) << QVariant(0) << 0;
        QTest::newRow("speed cap") << int(Preferences::SpeedLimitKBps) << QVariant(300) << QVariant(300) << 1;
        QTest::newRow("icon mode case") << int(Preferences::AppIconMode) << QVariant(QStringLiteral("DARK"))
                                        << QVariant(QStringLiteral("dark")) << 1;
        QTest::newRow("unknown icon mode")
            << int(Preferences::AppIconMode) << QVariant(QStringLiteral("sepia"))
            << QVariant(QStringLiteral("auto")) << 0;
        // A whitespace-only language falls back to "en", which is the default, so nothing changes
        // and nothing signals.
        QTest::newRow("blank subtitles")
            << int(Preferences::SubtitleLanguage) << QVariant(QStringLiteral("  "))
            << QVariant(QStringLiteral("en")) << 0;
        // 4 is stored as 2; the first write changes the held value and signals, and the second
        // does not.
        QTest::newRow("whole-program action")
            << int(Preferences::PostQueueAction) << QVariant(4) << QVariant(2) << 1;
        QTest::newRow("schedule always signals")
            << int(Preferences::ScheduleTime) << QVariant(QStringLiteral("20:00"))
            << QVariant(QStringLiteral("20:00")) << 2;
        QTest::newRow("save folder always signals")
            << int(Preferences::DefaultSaveDir) << QVariant(QStringLiteral("/tmp/d"))
            << QVariant(QStringLiteral("/tmp/d")) << 2;
    }

    void settersClampAndSignal()
    {
        QFETCH(int, key);
        QFETCH(QVariant, given);
        QFETCH(QVariant, stored);
        QFETCH(int, signalsForTwoWrites);
        Preferences prefs;
        const Preferences::Row &row = Preferences::row(Preferences::Key(key));
        // Checked first so that a row without a change signal fails plainly instead of giving a
        // spy with nothing to watch.
        QVERIFY(row.changed);
        QSignalSpy spy(&prefs, row.changed);
        prefs.set(row.key, given);
        prefs.set(row.key, given);
        QCOMPARE(prefs.value(row.key), stored);
        QCOMPARE(spy.count(), signalsForTwoWrites);
    }

    // Only setters clamp: a stored value out of range is returned as stored.
    void storedValuesAreNotValidatedOnRead()
    {
        // Written straight into the store before Preferences exists, so no setter clamps it.
        QSettings().setValue(QStringLiteral("engine/segmentCount"), 40);
        QSettings().setValue(QStringLiteral("ui/appIconMode"), QStringLiteral("sepia"));
        Preferences prefs;
        // 40 is above the setter's limit of 16 but comes back as it was stored.
        QCOMPARE(prefs.segmentCount(), 40);
        QCOMPARE(prefs.appIconMode(), QStringLiteral("sepia"));
    }

    // The pledge is read once; the others are read from the store on every call.
    void pledgeIsKeptInMemoryOthersAreNot()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        Preferences prefs;
        QVERIFY(prefs.pledgeAccepted());
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), false);
        QSettings().setValue(QStringLiteral("engine/disableSeeding"), true);
        // The false written to the store after construction is not seen, yet disableSeeding,
        // written at the same time, is.
        QVERIFY(prefs.pledgeAccepted());
        QVERIFY(prefs.disableSeeding());

        QSignalSpy spy(&prefs, &Preferences::pledgeAcceptedChanged);
        prefs.setPledgeAccepted(false);
        prefs.setPledgeAccepted(false);
        // The first false replaces the cached true and signals; the second changes nothing.
        QCOMPARE(spy.count(), 1);
        // The new value also reaches the store.
        QCOMPARE(QSettings().value(QStringLiteral("app/pledgeAccepted")).toBool(), false);
    }

    void speedCapInBytes()
    {
        Preferences prefs;
        prefs.set(Preferences::SpeedLimitKBps, 100);
        // While the limit is disabled the cap in bytes is 0, whatever the KBps value.
        QCOMPARE(prefs.speedLimitBytes(), qint64(0));
        prefs.set(Preferences::SpeedLimitEnabled, true);
        // Once enabled, it is the KBps value times 1024: 100 × 1024 = 102400.
        QCOMPARE(prefs.speedLimitBytes(), qint64(102400));
    }
};

QV_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
