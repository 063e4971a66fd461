/*
 * Drives an update end to end through the loaded window against two loopback servers. One is a
 * stub serving the test-signed manifest, the release query and a fake shell-script installer; the
 * other generates a paced installer and logs each request. Each test serves the signed update
 * first. Then openWindow builds the harness with services pointed at those servers, and announce
 * walks from the status-bar version to the About card's check until the overlay offers the update.
 * The tests follow the overlay's phase property: 0 for the offer, 1 after accepting, at least 2
 * once the download ends, 3 when Later and Restart are offered, and 4 after Restart.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "stubhttpserver.h"
#include "testhttpserver.h"
#include "updatefixture.h"
#include "windowharness.h"

#include <QCryptographicHash>
#include <QQuickStyle>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

using namespace qv::test;

// An update driven from the window against loopback servers with a test-signed manifest: the
// About card's check announces it, the update window downloads it with its progress, pause and
// resume, the installer is verified, and "Restart" starts the (fake) installer and quits.
class TestUpdateWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Generated in the temporary folder in initTestCase; its public blob goes to the controller,
    // so manifests signed by serveUpdate are accepted.
    TestSigningKey key;
    // Serves the manifest at /latest.json, the release query at /release and the fake installer at
    // a fixed route.
    StubHttpServer stub;
    // Builds installer bytes from the size, seed and rate in the query and logs requests; init
    // empties the log, so request counts are per test.
    TestHttpServer files;
    // The fake installer: a shell script that writes its arguments, one per line, to a file named
    // after itself plus .ran.
    QByteArray script;
    // Rebuilt by openWindow in each test and released in cleanup, which reads its warnings first.
    std::unique_ptr<WindowHarness> w;

    // Points the signed manifest at url and promises sha256 as the installer's hex digest; the
    // download is accepted only if the received bytes hash to it.
    void serveUpdate(const QString &url, const QByteArray &sha256)
    {
        serveSignedUpdate(stub, key, url, QString::fromLatin1(sha256), QStringLiteral("Faster downloads."));
    }

    void openWindow()
    {
        // Starts from the headless built-in services and replaces only the update endpoints and
        // the key, so every other service keeps its test setting.
        ControllerServices services = ControllerServices::headlessBuiltIn();
        services.updateManifest = QUrl(stub.url(QStringLiteral("/latest.json")));
        services.releaseQuery = QUrl(stub.url(QStringLiteral("/release")));
        services.releaseKeyBlob = key.publicBlob();
        // No delay before the installer is launched, so the Restart test does not wait on it.
        services.installerDelaySeconds = 0;
        w = std::make_unique<WindowHarness>();
        // On failure the harness's own error text becomes the failure message.
        QVERIFY2(w->load(services), qPrintable(w->error));
        // The installation display runs at full pace.
        w->item(QStringLiteral("updateOverlay"))->setProperty("installStepMs", 1);
    }

    // From the status bar's version to the About card, whose check announces the update.
    void announce()
    {
        // The About card is reached from the version text in the status bar, as a user would reach
        // it.
        QVERIFY(w->click(QStringLiteral("versionText")));
        QTRY_VERIFY(w->item(QStringLiteral("aboutCard"))->isVisible());
        // Before any check, the About button offers a check.
        QCOMPARE(w->item(QStringLiteral("aboutUpdate"))->property("text").toString(),
            QStringLiteral("Check for updates"));
        QVERIFY(w->click(QStringLiteral("aboutUpdate")));
        QQuickItem *overlay = w->item(QStringLiteral("updateOverlay"));
        // The check goes to the loopback stub and verifies the signature, so the overlay is given
        // up to 20 s to appear.
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 20000);
        QCOMPARE(overlay->property("phase").toInt(), 0);
        QCOMPARE(w->item(QStringLiteral("updateOffer"))->property("text").toString(),
            QStringLiteral(
                "A new version of Tarrowind (1.4.0 Build 2026120101) is available. You're on V 1.3.4 "
                "(Build 2026110201)."));
        // The controller keeps the pending update apart from the overlay; the About card's result
        // text follows from it.
        QVERIFY(w->app->updatePending());
        QTRY_COMPARE(w->item(QStringLiteral("aboutCheckResult"))->property("text").toString(),
            QStringLiteral("A new version is available!"));
    }

private slots:
    void initTestCase()
    {
        // Qt Quick reads the style when the first QML engine starts, so it is set here, before any
        // window is loaded.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(dir.isValid());
        QVERIFY(key.generate(dir.path()));
        QVERIFY(stub.start());
        QVERIFY(files.start());
        // Written so that "$0.ran" sits beside wherever the installer is placed, which lets
        // restartStartsTheInstaller find the note through updateTempPath.
        script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.ran\"\n";
        stub.setRoute("/Tarrowind_Setup.exe", 200, script, "application/octet-stream");
    }

    void init()
    {
        // Each test starts from a reset controller state; emptying the file server's log keeps the
        // two-request check exact.
        resetControllerState(true);
        files.clearLog();
    }

    void cleanup()
    {
        // Warnings are copied before the harness is destroyed, and the check comes after the
        // reset, so a failing check still releases the window.
        const QStringList warnings = w ? w->warnings : QStringList();
        w.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // Announced, downloaded with its progress (paused and resumed from the window), verified;
    // "Later" on the restart question leaves the restart waiting in the title bar.
    void downloadWithPauseAndResume()
    {
        constexpr qint64 size = 3000000;
        // The size and seed in the query must match those given to sha256Hex below, or the digest
        // check rejects the download.
        const QString url = files.url(QStringLiteral("/setup.exe?size=3000000&seed=7&rate=1500000"));
        serveUpdate(url, TestHttpServer::sha256Hex(size, 7));
        openWindow();
        announce();
        QQuickItem *overlay = w->item(QStringLiteral("updateOverlay"));
        QVERIFY(w->click(QStringLiteral("updateAccept")));
        QCOMPARE(overlay->property("phase").toInt(), 1);
        // Waiting for 10 percent makes the pause land mid-download rather than before the first
        // byte.
        QTRY_VERIFY_WITH_TIMEOUT(overlay->property("percent").toInt() >= 10, 20000);
        QVERIFY(w->click(QStringLiteral("updatePauseResume")));
        QVERIFY(w->app->updatePaused());
        const int atPause = overlay->property("percent").toInt();
        // While paused, the progress line begins with "Paused" and the percentage the overlay
        // shows.
        QVERIFY(w->item(QStringLiteral("updateProgress"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Paused %1%").arg(atPause)));
        QCOMPARE(w->item(QStringLiteral("updatePauseResume"))->property("text").toString(),
            QStringLiteral("Resume"));
        QVERIFY(w->click(QStringLiteral("updatePauseResume")));
        QVERIFY(!w->app->updatePaused());
        // The phase is first awaited as at least 2, with the full percentage checked, before
        // waiting for phase 3, the restart question.
        QTRY_VERIFY_WITH_TIMEOUT(overlay->property("phase").toInt() >= 2, 30000);
        QCOMPARE(overlay->property("percent").toInt(), 100);
        QTRY_COMPARE(overlay->property("phase").toInt(), 3);
        // Exactly two requests: the first download and the resumed one, which must ask for the
        // rest with a Range header.
        QCOMPARE(files.requests().size(), 2);
        QVERIFY(files.requests().at(1).hasHeader("Range"));

        QVERIFY(w->click(QStringLiteral("updateLater")));
        QVERIFY(!overlay->isVisible());
        // Closing the question with Later keeps the restart pending, and the title bar's restart
        // button shows it.
        QVERIFY(w->app->isUpdateRestartPending());
        QTRY_VERIFY(w->item(QStringLiteral("restartButton"))->isVisible());
    }

    // The verified installer is started by "Restart" and the program quits.
    void restartStartsTheInstaller()
    {
        // Here the stub's script is itself the installer, so its own SHA-256 is the digest the
        // manifest promises.
        serveUpdate(stub.url(QStringLiteral("/Tarrowind_Setup.exe")),
            QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
        openWindow();
        announce();
        QQuickItem *overlay = w->item(QStringLiteral("updateOverlay"));
        QVERIFY(w->click(QStringLiteral("updateAccept")));
        QTRY_COMPARE_WITH_TIMEOUT(overlay->property("phase").toInt(), 3, 20000);
        const QString note = w->app->updateTempPath() + QStringLiteral(".ran");
        // A note left by an earlier run is removed, so a note found later proves this launch.
        QFile::remove(note);

        QTimer safety;
        safety.setSingleShot(true);
        // If the controller never quits, the timer ends the event loop with 2 instead of hanging
        // the test.
        connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        safety.start(20000);
        // At phase 3 the accept button reads Restart; clicking it launches the verified installer
        // and moves to phase 4.
        QVERIFY(w->click(QStringLiteral("updateAccept"))); // "Restart"
        QCOMPARE(overlay->property("phase").toInt(), 4);
        // exec returns 0 only when the controller quits; the safety timer would give 2.
        QCOMPARE(QCoreApplication::exec(), 0); // quit by the controller, not by the safety timer
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(note), 20000);
        // The note is awaited because the installer is started detached and may write after the
        // loop has ended.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(note).contains("/VERYSILENT"), 5000);
        QFile::remove(note);
    }
};

QV_TEST_GUI_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
