/*
 * Tests the update check from end to end. A local HTTP server serves a manifest and a release
 * listing, and each manifest is signed with a key generated in initTestCase, whose public blob is
 * handed to the services so the signatures can verify. UpdateTopics is built from loopbackServices
 * alone. AppController wraps the same services with a recording desktop layer whose calls the
 * tests inspect. Before each test, init clears QSettings and resets the server, so a pending
 * update or restart flag from one row cannot reach the next; the data-driven cases cover blob
 * parsing, manifest outcomes and start-up pruning of recorded updates.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "platform/desktop.h"
#include "platform/privatefolder.h"
#include "platform/rsaverify.h"
#include "stubhttpserver.h"
#include "updatefixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace qv::test;

namespace {

// The server answers this path with whatever setRoute gave it, and loopbackServices points the
// manifest URL here through server.url.
const QByteArray kManifestPath = "/quorvane/tarrowind/main/latest.json";
const QByteArray kReleasePath = "/repos/quorvane/tarrowind/releases/latest";
// The exact warning the service logs when a signature fails; rows marked rejected register it with
// ignoreMessage before the check runs.
const QString kRejected
    = QStringLiteral("[Updater] Manifest signature verification FAILED. Rejecting update.");

// Builds the release query's JSON: one {"name": ...} object per name in an "assets" array, so
// {"Tarrowind_Setup.exe"} gives {"assets":[{"name":"Tarrowind_Setup.exe"}]}, and an empty list
// gives an empty array.
QByteArray releaseWith(const QStringList &assetNames)
{
    QJsonArray assets;
    for (const QString &name : assetNames)
        assets.append(QJsonObject { { QStringLiteral("name"), name } });
    return QJsonDocument(QJsonObject { { QStringLiteral("assets"), assets } }).toJson();
}

} // namespace

// The update check against loopback stand-ins of the manifest host and the release query, with
// manifests signed by a key that openssl made for this run: the check built alone, and once
// through the controller that forwards it to the window.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Generated once into dir by initTestCase; it signs every manifest and supplies the public
    // blob the services verify with.
    TestSigningKey key;
    // Shared by all tests and started once; init resets it before each test.
    StubHttpServer server;

    // Starts from the headless built-in services and replaces both URLs and the release key, so
    // requests stay local and manifests signed by key verify.
    ControllerServices loopbackServices()
    {
        ControllerServices services = ControllerServices::headlessBuiltIn();
        services.updateManifest = QUrl(server.url(QString::fromLatin1(kManifestPath)));
        services.releaseQuery = QUrl(server.url(QString::fromLatin1(kReleasePath)));
        services.releaseKeyBlob = key.publicBlob();
        return services;
    }

    // The update pieces without a controller; the tests reach the service, the installer and the
    // desktop recorder through it.
    std::unique_ptr<UpdateTopics> makeTopics() { return std::make_unique<UpdateTopics>(loopbackServices()); }

    std::unique_ptr<AppController> makeController()
    {
        // The recording desktop layer installed here is what controllerForwardsTheCheck later
        // casts desktopServices() back to.
        auto app = std::make_unique<AppController>(loopbackServices());
        app->setDesktopServices(std::make_unique<qv::platform::RecordingDesktopServices>());
        return app;
    }

    // A manifest whose signature covers `signedBuild` (the build the program should read).
    QJsonObject signedManifest(const QJsonValue &build, const QString &version, qint64 signedBuild)
    {
        const QString url = QStringLiteral("https://downloads.example.invalid/Tarrowind_Setup.exe");
        const QString sha = QStringLiteral("ab12cd34");
        const QByteArray text
            = QStringLiteral("%1:%2:%3:%4").arg(QString::number(signedBuild), version, url, sha).toUtf8();
        // The sha256 field carries two leading blanks and a newline while the signed text has the
        // bare digest; the accepted rows show that the check verifies against the digest without
        // them.
        return QJsonObject { { QStringLiteral("build"), build }, { QStringLiteral("version"), version },
            { QStringLiteral("url"), url }, { QStringLiteral("notes"), QStringLiteral("Faster merges") },
            { QStringLiteral("sha256"), QStringLiteral("  ") + sha + QStringLiteral("\n") },
            { QStringLiteral("signature"), QString::fromLatin1(key.sign(text).toBase64()) } };
    }

    // An update recorded by an earlier run.
    static void recordPending(const QVariant &pendingBuild, const QString &pendingVersion)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("update/pendingVersion"), pendingVersion);
        // An invalid QVariant leaves pendingBuild unwritten, so rows with only a version exercise
        // the version comparison.
        if (pendingBuild.isValid())
            settings.setValue(QStringLiteral("update/pendingBuild"), pendingBuild);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A failure in initTestCase stops every test, since none can run without the key.
        QVERIFY2(key.generate(dir.path()), "openssl could not make the test key");
        QVERIFY(server.start());
    }

    void init()
    {
        // Clearing the store keeps pending updates and restart flags written by one test out of
        // the next.
        QSettings().clear();
        server.clear();
    }

    void publicBlobParsing_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<bool>("valid");
        const QByteArray good = key.publicBlob();
        QTest::newRow("as made") << good << true;
        // Overwrites the first four bytes with "RSA2"; the row expects a blob with that header to
        // be refused.
        QTest::newRow("wrong magic") << QByteArray("RSA2" + good.mid(4)) << false;
        // The row names imply a 283-byte blob, so left(282) drops exactly its last byte.
        QTest::newRow("one byte short") << good.left(282) << false;
        QTest::newRow("one byte long") << QByteArray(good + '\0') << false;
        QByteArray withPrime = good;
        // Sets byte 16 to 1, which the row name ties to a private-factor length field; a blob
        // carrying one must be refused.
        withPrime[16] = 1;
        QTest::newRow("private factor length") << withPrime << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void publicBlobParsing()
    {
        QFETCH(QByteArray, blob);
        QFETCH(bool, valid);
        qv::platform::RsaPublicKey parsed;
        QCOMPARE(qv::platform::parseRsaPublicBlob(blob, &parsed), valid);
        if (valid) {
            // A valid blob gives a 256-byte modulus and the exponent 65537 as the three bytes 01
            // 00 01.
            QCOMPARE(parsed.modulus.size(), 256);
            QCOMPARE(parsed.exponent, QByteArray::fromHex("010001"));
        }
    }

    // What one manifest leads to. `announced` is the build announced, 0 for none.
    void manifestOutcome_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QStringList>("assets");
        QTest::addColumn<int>("announced");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("rejected");

        const QStringList installer { QStringLiteral("Tarrowind.zip"),
            QStringLiteral("Tarrowind_Setup.EXE") };
        const auto doc = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };

        // The asset is named with ".EXE", so an installer ending matches in any letter case.
        QTest::newRow("newer, signed, installer published (capital extension)")
            << doc(signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305)) << installer << 2026110305
            << QStringLiteral("1.4.0") << false;
        QTest::newRow("build as a string of digits")
            << doc(signedManifest(QStringLiteral("2026110305"), QStringLiteral("1.4.0"), 2026110305))
            << installer << 2026110305 << QStringLiteral("1.4.0") << false;
        QTest::newRow("empty version is announced as New build")
            << doc(signedManifest(2026110305, QString(), 2026110305)) << installer << 2026110305
            << QStringLiteral("New build") << false;

        // The build field holds 1 while build_win holds 2026120101 and is the number signed;
        // announcing 2026120101 shows that build_win replaces build both for the version read and
        // for the signed text.
        QJsonObject win = signedManifest(1, QStringLiteral("1.5.0"), 2026120101);
        win.insert(QStringLiteral("build_win"), 2026120101);
        QTest::newRow("build_win wins and is what was signed")
            << doc(win) << installer << 2026120101 << QStringLiteral("1.5.0") << false;

        QJsonObject onlyWin = win;
        onlyWin.remove(QStringLiteral("build"));
        // Without a build field nothing is announced, and no rejection is logged either.
        QTest::newRow("build_win without build is ignored")
            << doc(onlyWin) << installer << 0 << QString() << false;

        QJsonObject tampered = signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305);
        // The url is changed after signing, so the signed text no longer matches the fields.
        tampered.insert(QStringLiteral("url"), QStringLiteral("https://elsewhere.example.invalid/evil.exe"));
        QTest::newRow("tampered url") << doc(tampered) << installer << 0 << QString() << true;

        QJsonObject tamperedSha = signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305);
        tamperedSha.insert(QStringLiteral("sha256"), QStringLiteral("ffff"));
        QTest::newRow("tampered digest") << doc(tamperedSha) << installer << 0 << QString() << true;

        // Sizes one below and one above the 256-byte modulus; each must be rejected with the
        // warning.
        for (int size : { 255, 257 }) {
            QJsonObject sized = signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305);
            const QByteArray sig
                = QByteArray::fromBase64(sized.value(QStringLiteral("signature")).toString().toLatin1());
            const QByteArray resized = size == 255 ? sig.left(255) : sig + 'x';
            sized.insert(QStringLiteral("signature"), QString::fromLatin1(resized.toBase64()));
            QTest::addRow("signature of %d bytes", size) << doc(sized) << installer << 0 << QString() << true;
        }

        // A missing signature counts as a rejection and logs the same warning.
        QJsonObject unsignedManifest = signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305);
        unsignedManifest.remove(QStringLiteral("signature"));
        QTest::newRow("no signature") << doc(unsignedManifest) << installer << 0 << QString() << true;

        // Newer and signed, but no asset ends in .exe, since "Tarrowind.exe.sig.txt" only contains
        // it; nothing is announced and nothing is rejected.
        QTest::newRow("newer but only archives published")
            << doc(signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305))
            << QStringList { QStringLiteral("Tarrowind.zip"), QStringLiteral("Tarrowind.exe.sig.txt") } << 0
            << QString() << false;
        // A body that is not JSON ends the check as "nothing found", without the rejection
        // warning.
        QTest::newRow("not JSON") << QByteArray("<html>rate limited</html>") << installer << 0 << QString()
                                  << false;
    }

    void manifestOutcome()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QStringList, assets);
        QFETCH(int, announced);
        QFETCH(QString, label);
        QFETCH(bool, rejected);
        // Routes are set before the topics are made, so the first request already finds them.
        server.setRoute(kManifestPath, 200, manifest);
        server.setRoute(kReleasePath, 200, releaseWith(assets));

        auto topics = makeTopics();
        UpdateService &service = topics->service;
        QSignalSpy available(&service, &UpdateService::updateAvailable);
        QSignalSpy finished(&service, &UpdateService::checkFinished);
        // Registered before check(), because the warning comes while QTRY runs the event loop.
        if (rejected)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(kRejected));
        // A check that is not silent; sameBuildClearsPending shows that check(true) emits no
        // checkFinished.
        service.check(false);
        // Polls the event loop for up to 20 seconds while the requests complete.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toBool(), announced != 0);
        QCOMPARE(available.size(), announced != 0 ? 1 : 0);
        QCOMPARE(service.isPending(), announced != 0);
        if (announced) {
            // The announcement's arguments are, in order, the label, the build, the download url
            // and the notes.
            QCOMPARE(available.at(0).at(0).toString(), label);
            QCOMPARE(available.at(0).at(1).toInt(), announced);
            QCOMPARE(available.at(0).at(2).toString(),
                QStringLiteral("https://downloads.example.invalid/Tarrowind_Setup.exe"));
            QCOMPARE(available.at(0).at(3).toString(), QStringLiteral("Faster merges"));
            // An announced build is stored as pendingBuild, which the start-up tests below read
            // back.
            QCOMPARE(QSettings().value(QStringLiteral("update/pendingBuild")).toInt(), announced);
        }
        // Each request names the program; the release query asks for the service's JSON.
        for (const StubHttpServer::Request &request : std::as_const(server.requests))
            QCOMPARE(request.headers.value("user-agent"), QByteArray("Tarrowind (ZRW)"));
        // Only requests to the release path must ask for the JSON media type.
        for (const StubHttpServer::Request &request : std::as_const(server.requests)) {
            if (request.path == kReleasePath)
                QCOMPARE(request.headers.value("accept"), QByteArray("application/vnd.github+json"));
        }
    }

    // A signed manifest of the running build clears an update recorded earlier; a silent check
    // reports nothing.
    void sameBuildClearsPending()
    {
        server.setRoute(kManifestPath, 200,
            QJsonDocument(signedManifest(2026110201, QStringLiteral("1.3.4"), 2026110201)).toJson());
        auto topics = makeTopics();
        UpdateService &service = topics->service;
        // Makes an update pending first, so the clearing can be observed.
        service.deferUpdate(QStringLiteral("9.9"), 2099010101);
        QVERIFY(service.isPending());
        QSignalSpy pendingChanged(&service, &UpdateService::pendingChanged);
        QSignalSpy finished(&service, &UpdateService::checkFinished);
        service.check(true);
        // Waits on pendingChanged because a silent check emits no checkFinished to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(pendingChanged.size(), 1, 20000);
        QVERIFY(!service.isPending());
        QVERIFY(!QSettings().contains(QStringLiteral("update/pendingBuild")));
        // Gives a late finished signal 50 ms to arrive before asserting that there was none.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
    }

    void deferUpdateWithoutBuildKeepsNoBuild()
    {
        auto topics = makeTopics();
        // A build of 0 makes an update pending without writing a pendingBuild key.
        topics->service.deferUpdate(QStringLiteral("1.4.0"), 0);
        QVERIFY(topics->service.isPending());
        QVERIFY(!QSettings().contains(QStringLiteral("update/pendingBuild")));
    }

    // What start-up does with an update recorded by an earlier run (running: 1.3.4, 2026110201).
    void upToDateKeepsOnlyNewerPending_data()
    {
        QTest::addColumn<QVariant>("pendingBuild");
        QTest::addColumn<QString>("pendingVersion");
        QTest::addColumn<bool>("kept");
        QTest::newRow("build equal to the running one")
            << QVariant(2026110201) << QStringLiteral("1.4.0") << false;
        // The version is 1.0, older than 1.3.4, yet the update is kept, so a recorded build
        // decides over the version.
        QTest::newRow("build one greater") << QVariant(2026110202) << QStringLiteral("1.0") << true;
        // Parts compare as numbers: 10 beats 3, although "1.10" sorts before "1.3.4" as text.
        QTest::newRow("version 1.10 against 1.3.4") << QVariant() << QStringLiteral("1.10") << true;
        QTest::newRow("version 1.3 is 1.3.0") << QVariant() << QStringLiteral("1.3") << false;
        // The row expects the digits 1.3.5 to be read through the surrounding letters, which makes
        // it newer.
        QTest::newRow("letters around digits") << QVariant() << QStringLiteral("v1.3.5-beta") << true;
        QTest::newRow("fourth part ignored") << QVariant() << QStringLiteral("1.3.4.9") << false;
        // A part that overflows an int makes the version not newer, so the update is dropped.
        QTest::newRow("part too large for an int")
            << QVariant() << QStringLiteral("1.99999999999.0") << false;
    }

    void upToDateKeepsOnlyNewerPending()
    {
        QFETCH(QVariant, pendingBuild);
        QFETCH(QString, pendingVersion);
        QFETCH(bool, kept);
        recordPending(pendingBuild, pendingVersion);
        // A verified installer of that update waits from the previous run: it goes with it.
        QVERIFY(qv::platform::ensurePrivateFolder(QFileInfo(UpdateInstaller::tempPath()).absolutePath()));
        QVERIFY(writeAll(UpdateInstaller::tempPath(), "installer"));
        QSettings().setValue(QStringLiteral("update/restartPending"), true);
        auto topics = makeTopics();
        QVERIFY(topics->installer.isRestartPending());
        // Dropping an update removes the waiting installer file and the restart flag along with
        // it, and keeping it keeps all three.
        topics->service.clearPendingIfUpToDate();
        QCOMPARE(topics->service.isPending(), kept);
        QCOMPARE(topics->installer.isRestartPending(), kept);
        QCOMPARE(QFile::exists(UpdateInstaller::tempPath()), kept);
        QCOMPARE(QSettings().value(QStringLiteral("update/restartPending")).toBool(), kept);
    }

    void openExternalUrlOpensOnlyWebPages()
    {
        auto topics = makeTopics();
        UpdateService &service = topics->service;
        auto *desktop = topics->recorder();
        QTest::ignoreMessage(
            QtWarningMsg, "[AppController] Blocked non-HTTPS update URL: ftp://example.invalid/x");
        service.openExternalUrl(QStringLiteral("ftp://example.invalid/x"));
        QTest::ignoreMessage(
            QtWarningMsg, "[AppController] Blocked non-HTTPS update URL: file:///etc/passwd");
        service.openExternalUrl(QStringLiteral("file:///etc/passwd"));
        // An empty url is refused without any warning, since no message is registered for it.
        service.openExternalUrl(QString());
        QVERIFY(desktop->calls.isEmpty());
        // Plain http passes and reaches the desktop layer unchanged, as the single recorded
        // argument shows.
        service.openExternalUrl(QStringLiteral("http://example.invalid/page"));
        QCOMPARE(desktop->calls.size(), 1);
        QCOMPARE(
            desktop->calls.at(0).arguments, QStringList { QStringLiteral("http://example.invalid/page") });
    }

    // Through the controller: its construction forgets an update the running build has reached
    // and keeps a newer one, and a check, a deferral and a web link reach the window by the
    // controller's own signals and desktop layer.
    void controllerStartupKeepsOnlyNewerPending_data()
    {
        QTest::addColumn<QVariant>("pendingBuild");
        QTest::addColumn<bool>("kept");
        QTest::newRow("build equal to the running one") << QVariant(2026110201) << false;
        QTest::newRow("build one greater") << QVariant(2026110202) << true;
    }

    void controllerStartupKeepsOnlyNewerPending()
    {
        QFETCH(QVariant, pendingBuild);
        QFETCH(bool, kept);
        recordPending(pendingBuild, QStringLiteral("1.4.0"));
        // Construction alone does the pruning; nothing else is called before updatePending is
        // read.
        auto app = makeController();
        QCOMPARE(app->updatePending(), kept);
    }

    void controllerForwardsTheCheck()
    {
        server.setRoute(kManifestPath, 200,
            QJsonDocument(signedManifest(2026110305, QStringLiteral("1.4.0"), 2026110305)).toJson());
        server.setRoute(kReleasePath, 200, releaseWith({ QStringLiteral("Tarrowind_Setup.exe") }));
        auto app = makeController();
        QSignalSpy available(app.get(), &AppController::updateAvailable);
        QSignalSpy finished(app.get(), &AppController::updateCheckFinished);
        QSignalSpy pendingChanged(app.get(), &AppController::updatePendingChanged);
        app->checkForUpdates(false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // checkFinished carries true because an update was announced.
        QCOMPARE(finished.at(0), QVariantList { true });
        QCOMPARE(available.size(), 1);
        QCOMPARE(available.at(0).at(1).toInt(), 2026110305);
        // The announcement changes the pending state once.
        QCOMPARE(pendingChanged.size(), 1);
        QVERIFY(app->updatePending());

        app->clearUpdatePending();
        QVERIFY(!app->updatePending());
        app->deferUpdate(QStringLiteral("1.4.0"));
        QVERIFY(app->updatePending());
        // The clear and the deferral each add one change, so the count is 3.
        QCOMPARE(pendingChanged.size(), 3);

        // The static_cast holds because makeController installed a RecordingDesktopServices.
        auto *desktop = static_cast<qv::platform::RecordingDesktopServices *>(app->desktopServices());
        app->openExternalUrl(QStringLiteral("https://example.invalid/releases"));
        QCOMPARE(desktop->calls.size(), 1);
    }
};

QV_TEST_GUI_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
