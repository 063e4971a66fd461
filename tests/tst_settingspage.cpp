/*
 * Drives the settings page through WindowHarness. Each test opens a fresh window on page index 1
 * and acts on controls by object name, through clicks, typed text or key presses. It then checks
 * the controller property on w->app and, where there is one, the QSettings value. The data-driven
 * tests pair control names with controller properties and keys. The others cover the shared
 * confirm dialog, the theme manager, the MP4 mark, and the cap on a running download read through
 * EngineTestAccess. init resets the controller state before each test; cleanup destroys the window
 * and fails the test if the harness collected warnings.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "enginetestaccess.h"
#include "platform/desktop.h"
#include "tasks/downloadtask.h"
#include "testhttpserver.h"
#include "ui/thememanager.h"
#include "windowharness.h"

#include <QQuickStyle>
#include <QSettings>
#include <QTemporaryDir>

using namespace qv::test;

// The settings page of the real window over the real controller in the test's private home:
// every control writes its preference the way a user sets it, and shows a value set elsewhere.
class TestSettingsPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowHarness> w;

    // Replaces any window held in w, loads it, failing with the harness's error text, switches to
    // page index 1 and waits until the settingsPage item is visible. Tests that must observe the
    // window before that switch build the harness themselves.
    void open()
    {
        w = std::make_unique<WindowHarness>();
        QVERIFY2(w->load(), qPrintable(w->error));
        w->window->setProperty("currentPage", 1);
        QTRY_VERIFY(w->item(QStringLiteral("settingsPage"))->isVisible());
    }

    // Every dialog on the page is the parent of the card named glassConfirmCard. Tests read
    // visible, title and confirmLabel from that parent.
    QObject *confirmDialog() const { return w->item(QStringLiteral("glassConfirmCard"))->parentItem(); }

private slots:
    // The Qt Quick style must be chosen before any QML is loaded, so it is set once for the whole
    // run.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    // Runs before every test function and before every data row, so rows do not inherit each
    // other's preferences.
    void init() { resetControllerState(); }

    void cleanup()
    {
        // The warnings are copied first, because resetting w destroys the harness that holds them.
        // A test that failed before open() leaves w empty, which gives an empty list. The window
        // is gone before the check, so a failure still leaves nothing behind.
        const QStringList warnings = w ? w->warnings : QStringList();
        w.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // control (object name), what the user does ("click", or text typed and confirmed with
    // Return), the controller property it sets, the stored key (none: not a settings key) and
    // the value both hold afterwards. Rows that need an enabled limit switch it on first.
    void controlWritesItsPreference_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("enableFirst");

        // An empty string marks a click row; any other typed value is entered as text.
        const QString click;
        QTest::newRow("speed limit switch")
            << "speedLimitEnabledSwitch" << click << QByteArray("speedLimitEnabled")
            << "engine/speedLimitEnabled" << QVariant(true) << QString();
        // Preset index 2 is 2048 KBps. Presets and the input field are only usable once the limit
        // switch is on, hence enableFirst.
        QTest::newRow("speed preset 2 MB")
            << "speedPresets_2" << click << QByteArray("speedLimitKBps") << "engine/speedLimitKBps"
            << QVariant(2048) << "speedLimitEnabledSwitch";
        QTest::newRow("speed typed") << "speedLimitKBpsInput"
                                     << "3000" << QByteArray("speedLimitKBps") << "engine/speedLimitKBps"
                                     << QVariant(3000) << "speedLimitEnabledSwitch";
        // An out-of-range entry is clamped: 99999999 typed ends as 1024000 in both the controller
        // and the store.
        QTest::newRow("speed typed above range")
            << "speedLimitKBpsInput"
            << "99999999" << QByteArray("speedLimitKBps") << "engine/speedLimitKBps" << QVariant(1024000)
            << "speedLimitEnabledSwitch";
        QTest::newRow("upload switch")
            << "uploadLimitEnabledSwitch" << click << QByteArray("torrentUploadLimitEnabled")
            << "engine/torrentUploadLimitEnabled" << QVariant(true) << QString();
        QTest::newRow("upload preset 256 KB")
            << "uploadPresets_2" << click << QByteArray("torrentUploadLimitKBps")
            << "engine/torrentUploadLimitKBps" << QVariant(256) << "uploadLimitEnabledSwitch";
        QTest::newRow("upload typed")
            << "uploadLimitKBpsInput"
            << "640" << QByteArray("torrentUploadLimitKBps") << "engine/torrentUploadLimitKBps"
            << QVariant(640) << "uploadLimitEnabledSwitch";
        // Rows expecting false are switches that start on; the test requires the value to differ
        // before the action.
        QTest::newRow("boost while seeding")
            << "uploadBoostSwitch" << click << QByteArray("torrentUploadBoostSeeding")
            << "engine/torrentUploadBoostSeeding" << QVariant(false) << QString();
        // Its value at start depends on whether the start-up applied it: the click turns it over.
        QTest::newRow("run at startup") << "runAtStartupSwitch" << click << QByteArray("runAtStartup")
                                        << QString() << QVariant() << QString();
        QTest::newRow("close to tray") << "closeToTraySwitch" << click << QByteArray("closeToTray")
                                       << "app/closeToTray" << QVariant(false) << QString();
        QTest::newRow("quality fallback")
            << "allowQualityFallbackSwitch" << click << QByteArray("allowQualityFallback")
            << "engine/allowQualityFallback" << QVariant(false) << QString();
        QTest::newRow("subtitles") << "downloadSubtitlesSwitch" << click << QByteArray("downloadSubtitles")
                                   << "engine/downloadSubtitles" << QVariant(false) << QString();
        // The typed text has spaces around it, but " en, ar " is stored as "en, ar", so the ends
        // are trimmed.
        QTest::newRow("subtitle languages")
            << "subtitleLanguage"
            << " en, ar " << QByteArray("subtitleLanguage") << "engine/subtitleLanguage"
            << QVariant(QStringLiteral("en, ar")) << QString();
        QTest::newRow("mp4") << "youtubeForceMp4Switch" << click << QByteArray("youtubeForceMp4")
                             << "engine/youtubeForceMp4" << QVariant(false) << QString();
        QTest::newRow("torrent support")
            << "torrentSupportEnabledSwitch" << click << QByteArray("torrentSupportEnabled")
            << "engine/torrentSupportEnabled" << QVariant(false) << QString();
        QTest::newRow("disable seeding") << "disableSeedingSwitch" << click << QByteArray("disableSeeding")
                                         << "engine/disableSeeding" << QVariant(true) << QString();
        // These rows have no key, so only the controller property is checked. Index 5 is
        // "unlimited", held as 0.
        QTest::newRow("max active torrents 3")
            << "maxActiveTorrents_2" << click << QByteArray("maxActiveTorrents") << QString() << QVariant(3)
            << QString();
        QTest::newRow("max active torrents unlimited")
            << "maxActiveTorrents_5" << click << QByteArray("maxActiveTorrents") << QString() << QVariant(0)
            << QString();
        QTest::newRow("simultaneous downloads 4")
            << "maxSimultaneousDownloads_3" << click << QByteArray("maxSimultaneousDownloads") << QString()
            << QVariant(4) << QString();
        // Index 2 of the after-downloads choices stores 2.
        QTest::newRow("after downloads: sleep")
            << "postQueueAction_2" << click << QByteArray("postQueueAction") << "engine/postQueueAction"
            << QVariant(2) << QString();
    }

    void controlWritesItsPreference()
    {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, enableFirst);
        open();
        if (!enableFirst.isEmpty())
            QVERIFY(w->click(enableFirst));
        QQuickItem *target = w->item(control);
        QVERIFY2(target, qPrintable(control));
        // An invalid value means the expected result is the opposite of the current boolean, for
        // options whose start value varies.
        if (!value.isValid())
            value = !w->app->property(property).toBool();
        // Without this precondition, a row could pass even if the control changed nothing.
        QVERIFY(w->app->property(property) != value);
        if (typed.isEmpty())
            QVERIFY(w->click(target));
        else
            QVERIFY(w->type(target, typed));
        // The write may land after the input event has been handled, so the test waits for it.
        QTRY_COMPARE(w->app->property(property), value);
        // The stored value is compared as text, so a setting read back as a string still matches a
        // bool or int: true becomes "true", 2048 becomes "2048".
        if (!key.isEmpty())
            QCOMPARE(QSettings().value(key).toString(), value.toString());
    }

    // A value set elsewhere (the controller, another window) shows on the page at once.
    void controlShowsAChangeMadeElsewhere_data()
    {
        // "shown" names the item property that displays the value; the control names here are the
        // page's items, not the switches clicked above.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("segments") << "segmentSlider" << QByteArray("value") << QByteArray("segmentCount")
                                  << QVariant(12);
        QTest::newRow("speed limit") << "speedLimitEnabled" << QByteArray("checked")
                                     << QByteArray("speedLimitEnabled") << QVariant(true);
        QTest::newRow("speed") << "speedLimitKBps" << QByteArray("value") << QByteArray("speedLimitKBps")
                               << QVariant(5120);
        QTest::newRow("speed preset")
            << "speedPresets" << QByteArray("current") << QByteArray("speedLimitKBps") << QVariant(1024);
        QTest::newRow("upload") << "uploadLimitKBps" << QByteArray("value")
                                << QByteArray("torrentUploadLimitKBps") << QVariant(640);
        QTest::newRow("close to tray")
            << "closeToTray" << QByteArray("checked") << QByteArray("closeToTray") << QVariant(false);
        QTest::newRow("playlist") << "autoDetectPlaylist" << QByteArray("checked")
                                  << QByteArray("autoDetectPlaylist") << QVariant(false);
        QTest::newRow("subtitle languages")
            << "subtitleLanguage" << QByteArray("text") << QByteArray("subtitleLanguage")
            << QVariant(QStringLiteral("fr"));
        QTest::newRow("language") << "languagePills" << QByteArray("current") << QByteArray("language")
                                  << QVariant(QStringLiteral("ar"));
        QTest::newRow("seeding") << "disableSeeding" << QByteArray("checked") << QByteArray("disableSeeding")
                                 << QVariant(true);
        QTest::newRow("after downloads")
            << "postQueueAction" << QByteArray("current") << QByteArray("postQueueAction") << QVariant(1);
        QTest::newRow("folder") << "saveFolderText" << QByteArray("text") << QByteArray("defaultSaveDir")
                                << QVariant(QStringLiteral("/tmp/elsewhere"));
    }

    void controlShowsAChangeMadeElsewhere()
    {
        QFETCH(QString, control);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        open();
        QQuickItem *target = w->item(control);
        QVERIFY2(target, qPrintable(control));
        // The item must show something else first, or an update would not be visible.
        QVERIFY(target->property(shown) != value);
        // setProperty returns true only for a declared property written successfully, so a
        // mistyped controller property name fails here.
        QVERIFY(w->app->setProperty(property, value));
        // Compared as text because a slider's value is a real number: 12.0 and the int 12 both
        // read "12".
        QTRY_COMPARE(target->property(shown).toString(), value.toString());
    }

    // The slider writes while its handle moves; the folder button writes the folder picked.
    void sliderAndFolder()
    {
        open();
        QQuickItem *slider = w->item(QStringLiteral("segmentSlider"));
        // Where the click lands on the track is not fixed, so only the range 1 to 16 is checked.
        QVERIFY(w->click(slider)); // a press on the track moves the handle there
        const int afterClick = w->app->segmentCount();
        QVERIFY(afterClick >= 1 && afterClick <= 16);
        slider->forceActiveFocus();
        QTest::keyClick(w->window.get(), Qt::Key_Right);
        // At 16 a Right key press cannot go higher, so the expected count is capped there.
        QTRY_COMPARE(w->app->segmentCount(), qMin(16, afterClick + 1));
        QCOMPARE(QSettings().value(QStringLiteral("engine/segmentCount")).toInt(), w->app->segmentCount());

        // The services object moves to the controller, so pickedFolder is set before the move. The
        // folder button then receives that path from the picker.
        auto recording = std::make_unique<qv::platform::RecordingDesktopServices>();
        recording->pickedFolder = QStringLiteral("/tmp/picked");
        w->app->setDesktopServices(std::move(recording));
        QVERIFY(w->click(QStringLiteral("changeFolderButton")));
        QTRY_COMPARE(w->app->defaultSaveDir(), QStringLiteral("/tmp/picked"));
        QCOMPARE(w->item(QStringLiteral("saveFolderText"))->property("text").toString(),
            QStringLiteral("/tmp/picked"));
    }

    // A control the user has moved still shows a value changed elsewhere afterwards.
    void usedControlsFollowLaterChanges()
    {
        open();
        QQuickItem *spin = w->item(QStringLiteral("speedLimitKBpsSpin"));
        QVERIFY(w->click(QStringLiteral("speedLimitEnabledSwitch")));
        // The spin box is disabled until the limit switch is on, so focus and keys would do
        // nothing before that.
        QTRY_VERIFY(spin->isEnabled());
        spin->forceActiveFocus();
        QTest::keyClick(w->window.get(), Qt::Key_Up);
        // One Up step from the reset state gives 128.
        QTRY_COMPARE(w->app->speedLimitKBps(), 128);
        w->app->setSpeedLimitKBps(5120);
        // No wait here: the spin box must follow the setter at once, even after the user's key
        // press changed its value.
        QCOMPARE(spin->property("value").toInt(), 5120);

        QQuickItem *slider = w->item(QStringLiteral("segmentSlider"));
        slider->forceActiveFocus();
        QTest::keyClick(w->window.get(), Qt::Key_Left);
        // One Left step from the reset count gives 7; the setter that follows must still move the
        // slider.
        QTRY_COMPARE(w->app->segmentCount(), 7);
        w->app->setSegmentCount(3);
        QCOMPARE(slider->property("value").toInt(), 3);
    }

    // Appearance: dark or light, classic or glass, outlines and their colour go to the theme.
    void appearanceWritesTheTheme()
    {
        open();
        ThemeManager &theme = *w->theme;
        // The theme starts dark, and themeDark_1 picks light.
        QVERIFY(theme.isDark());
        QVERIFY(w->click(QStringLiteral("themeDark_1")));
        QTRY_VERIFY(!theme.isDark());
        QCOMPARE(QSettings().value(QStringLiteral("theme/dark")).toBool(), false);
        QVERIFY(w->click(QStringLiteral("themeGlass_1")));
        QTRY_VERIFY(theme.realGlass());
        // Choosing glass style 1 gives "deep_blue" and turns dark mode back on, as the next check
        // shows.
        QVERIFY(w->click(QStringLiteral("glassStyle_1")));
        QTRY_COMPARE(theme.realGlassStyle(), QStringLiteral("deep_blue"));
        QVERIFY(theme.isDark());
        QVERIFY(w->click(QStringLiteral("outlineColour_3")));
        // Outline colour 3 is stored as "#14b8a6".
        QTRY_COMPARE(QSettings().value(QStringLiteral("appearance/accentColor")).toString(),
            QStringLiteral("#14b8a6"));
        // Outlines start enabled, so one click stores false.
        QVERIFY(w->click(QStringLiteral("outlineEnabledSwitch")));
        QTRY_VERIFY(!QSettings().value(QStringLiteral("appearance/outlineEnabled")).toBool());
    }

    // Switching playlist detection off asks the first time only; Cancel changes nothing.
    void playlistDetectionAsksOnce()
    {
        open();
        QObject *dialog = confirmDialog();
        // The first attempt to switch detection off opens the dialog instead of changing the
        // setting.
        QVERIFY(w->click(QStringLiteral("autoDetectPlaylistSwitch")));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Disable Playlist Detection?"));
        QVERIFY(w->click(QStringLiteral("glassConfirmCancel")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // After Cancel, detection is still on and nothing is recorded as confirmed.
        QVERIFY(w->app->autoDetectPlaylist());
        QVERIFY(!w->app->playlistDisableConfirmed());

        QVERIFY(w->click(QStringLiteral("autoDetectPlaylistSwitch")));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(w->click(QStringLiteral("glassConfirmConfirm")));
        QTRY_VERIFY(!w->app->autoDetectPlaylist());
        QVERIFY(w->app->playlistDisableConfirmed());
        QCOMPARE(QSettings().value(QStringLiteral("ui/autoDetectPlaylist")).toBool(), false);

        // The dialog must have closed before the next clicks, or the final check that it stays
        // hidden would prove nothing.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Once confirmation is recorded, switching off and on again happens directly, with no
        // dialog.
        QVERIFY(w->click(QStringLiteral("autoDetectPlaylistSwitch")));
        QTRY_VERIFY(w->app->autoDetectPlaylist());
        QVERIFY(w->click(QStringLiteral("autoDetectPlaylistSwitch")));
        QTRY_VERIFY(!w->app->autoDetectPlaylist());
        QVERIFY(!dialog->property("visible").toBool());
    }

    // The factory reset asks first; Cancel keeps everything.
    void resetAsksFirst()
    {
        open();
        // The value is set straight on the controller, so Cancel can be shown to keep it.
        w->app->setSpeedLimitKBps(777);
        QObject *dialog = confirmDialog();
        QVERIFY(w->click(QStringLiteral("resetButton")));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Reset Application?"));
        QCOMPARE(dialog->property("confirmLabel").toString(), QStringLiteral("Reset Now"));
        QVERIFY(w->click(QStringLiteral("glassConfirmCancel")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(w->app->speedLimitKBps(), 777);
    }

    // The MP4 option's "New" mark shows on the first visit of a store that never showed it, and
    // the visit (not the window's start) records it as seen.
    void mp4MarkShowsOnce()
    {
        // Built without open(), because open() visits the page and the mark must be seen as
        // unrecorded before that visit.
        w = std::make_unique<WindowHarness>();
        QVERIFY2(w->load(), qPrintable(w->error));
        QVERIFY(!w->app->mp4BadgeSeen());
        w->window->setProperty("currentPage", 1);
        // Visiting the page is what records the mark as seen.
        QTRY_VERIFY(w->app->mp4BadgeSeen());
        QCOMPARE(
            w->item(QStringLiteral("youtubeForceMp4"))->property("mark").toString(), QStringLiteral("New"));
        w->window->setProperty("currentPage", 0);
        w->window->setProperty("currentPage", 1);
        // Within the same window the mark still reads "New" after leaving and returning, although
        // it is already recorded.
        QCOMPARE(
            w->item(QStringLiteral("youtubeForceMp4"))->property("mark").toString(), QStringLiteral("New"));
        // The old window goes first, then the state is reset, and only then is the key written.
        // The next window therefore starts from a store where the mark was already shown, and it
        // shows no mark.
        w.reset();
        resetControllerState();
        QSettings().setValue(QStringLiteral("ui/mp4BadgeSeen"), true);
        open();
        QCOMPARE(w->item(QStringLiteral("youtubeForceMp4"))->property("mark").toString(), QString());
    }

    // Choosing Arabic stores it, turns the page's texts Arabic and offers the restart that
    // mirrors the window; "Later" keeps the program running.
    void languageOffersRestart()
    {
        open();
        QObject *dialog = confirmDialog();
        QVERIFY(w->click(QStringLiteral("languagePills_1")));
        QTRY_COMPARE(w->app->language(), QStringLiteral("ar"));
        QCOMPARE(QSettings().value(QStringLiteral("app/language")).toString(), QStringLiteral("ar"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        // The title must equal the translated string and differ from the English one, which shows
        // the texts have already switched to Arabic.
        QCOMPARE(dialog->property("title").toString(), w->app->trans(QStringLiteral("Language Changed")));
        QVERIFY(dialog->property("title").toString() != QStringLiteral("Language Changed"));
        QCOMPARE(
            dialog->property("confirmLabel").toString(), w->app->trans(QStringLiteral("Apply & Restart")));
        // Cancel is the "Later" choice: the dialog closes and the test goes on in the same
        // process.
        QVERIFY(w->click(QStringLiteral("glassConfirmCancel")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The speed controls change the cap of the engine while a download runs, and the download
    // keeps running through every change.
    void speedLimitCapsARunningDownload()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        open();
        DownloadEngine &engine = *w->app->engine;
        const qint64 id = w->app->addDownload(
            server.url(QStringLiteral("/files/capped.bin?size=200000000&seed=3&rate=4000000")),
            QStringLiteral("capped.bin"), folder.path(), true);
        QVERIFY(id > 0);
        // The download must be receiving bytes before any cap is set; 20 seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(engine.task(id) && engine.task(id)->downloaded > 0, 20000);
        // With the limit switch off, the engine has no global limit, shown as 0.
        QCOMPARE(EngineTestAccess::globalLimit(engine), qint64(0));

        QVERIFY(w->click(QStringLiteral("speedLimitEnabledSwitch")));
        QVERIFY(w->click(QStringLiteral("speedPresets_0")));
        // Preset 0 is 512 KBps, which the engine holds in bytes: 512 * 1024 = 524288.
        QTRY_COMPARE(EngineTestAccess::globalLimit(engine), qint64(512 * 1024));
        QVERIFY(w->type(w->item(QStringLiteral("speedLimitKBpsInput")), QStringLiteral("2048")));
        QTRY_COMPARE(EngineTestAccess::globalLimit(engine), qint64(2048 * 1024));
        const qint64 before = engine.task(id)->downloaded;
        // Progress after the new cap shows the download kept running rather than restarting or
        // stopping.
        QTRY_VERIFY_WITH_TIMEOUT(engine.task(id)->downloaded > before, 20000);
        QCOMPARE(engine.task(id)->status, DownloadTask::Downloading);

        QVERIFY(w->click(QStringLiteral("speedLimitEnabledSwitch")));
        // Turning the switch off removes the engine cap but leaves the controller's number in
        // place.
        QTRY_COMPARE(EngineTestAccess::globalLimit(engine), qint64(0));
        QCOMPARE(w->app->speedLimitKBps(), 2048); // the number stays for the next time
        // The task is paused before the test ends and the server and folder are destroyed.
        engine.pauseTask(id);
    }
};

QV_TEST_GUI_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
