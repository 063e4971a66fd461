#include "testenv.h"

#include "app/appcontroller.h"
#include "platform/desktop.h"
#include "platform/privatefolder.h"
#include "stubhttpserver.h"
#include "testhttpserver.h"
#include "updatefixture.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <sys/stat.h>

using namespace qv::test;

namespace {

const QByteArray kManifestPath = "/latest.json";
const QByteArray kReleasePath = "/release";
const QByteArray kScriptPath = "/Tarrowind_Setup.exe";
// Size and pace of the generated installer: slow enough that a pause lands in the middle.
constexpr qint64 kInstallerSize = 3000000;
const QString kGenerated = QStringLiteral("/setup.exe?size=3000000&seed=7&rate=1500000");

int modeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// The installer download with pause, resume, cancel and the digest check, and the hand-over to
// a (fake) installer, against loopback servers: the installer built alone with the check that
// verifies its digest, and once through the controller that forwards it to the window.
class TestUpdateInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    TestSigningKey key;
    StubHttpServer stub;
    TestHttpServer files;
    QByteArray script;

    ControllerServices loopbackServices()
    {
        ControllerServices services;
        services.headless = true;
        services.listenPort.reset();
        services.updateManifest = QUrl(stub.url(QString::fromLatin1(kManifestPath)));
        services.releaseQuery = QUrl(stub.url(QString::fromLatin1(kReleasePath)));
        services.releaseKeyBlob = key.publicBlob();
        services.installerDelaySeconds = 0;
        return services;
    }

    std::unique_ptr<UpdateTopics> makeTopics(bool recordingDesktop = true)
    {
        return std::make_unique<UpdateTopics>(loopbackServices(), recordingDesktop);
    }

    // Serves a signed manifest promising `sha256` and a release with an installer.
    void serveManifest(const QString &sha256)
    {
        serveSignedUpdate(stub, key, QStringLiteral("http://127.0.0.1/unused"), sha256);
    }

    // Runs a verified check whose manifest promises `sha256`, so a download can be accepted.
    void verifyManifest(UpdateTopics &topics, const QString &sha256)
    {
        serveManifest(sha256);
        QSignalSpy finished(&topics.service, &UpdateService::checkFinished);
        topics.service.check(false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(finished.at(0).at(0).toBool());
    }

private slots:
    void initTestCase()
    {
        qputenv("QV_HEADLESS_TEST", "1");
        QVERIFY(dir.isValid());
        QVERIFY(key.generate(dir.path()));
        QVERIFY(stub.start());
        QVERIFY(files.start());
        // The fake installer: records its arguments beside itself and ends.
        script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.ran\"\n";
        stub.setRoute(kScriptPath, 200, script, "application/octet-stream");
    }

    void init()
    {
        QSettings().clear();
        files.clearLog();
    }

    void emptyLinkChangesNothing()
    {
        auto topics = makeTopics();
        UpdateInstaller &installer = topics->installer;
        QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
        QSignalSpy paused(&installer, &UpdateInstaller::pausedChanged);
        installer.download(QString());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("No download link.") }));
        QCOMPARE(paused.size(), 0);
    }

    // Pause after some progress, resume: the second request asks for the rest with a Range and
    // the percentage carries on; the digest (given in capitals) is accepted, the restart waits.
    void pauseResumeAndVerify()
    {
        auto topics = makeTopics();
        UpdateInstaller &installer = topics->installer;
        verifyManifest(*topics, QString::fromLatin1(TestHttpServer::sha256Hex(kInstallerSize, 7).toUpper()));
        QSignalSpy progress(&installer, &UpdateInstaller::downloadProgress);
        QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
        installer.download(files.url(kGenerated));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() >= 20, 20000);
        installer.pause();
        QVERIFY(installer.isPaused());
        const int atPause = progress.last().at(0).toInt();
        const qint64 onDisk = QFileInfo(UpdateInstaller::tempPath()).size();
        QVERIFY(onDisk > 0 && onDisk < kInstallerSize);
        QCOMPARE(modeOf(QFileInfo(UpdateInstaller::tempPath()).absolutePath()), 0700);
        QTest::qWait(100);
        QCOMPARE(done.size(), 0); // a pause reports nothing

        progress.clear();
        installer.resume();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(done.at(0), (QVariantList { true, QString() }));
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.first().at(0).toInt() >= atPause);
        QCOMPARE(progress.last().at(0).toInt(), 100);

        const QList<TestHttpRequest> requests = files.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests.at(0).hasHeader("Range"));
        QCOMPARE(requests.at(1).header("Range"), "bytes=" + QByteArray::number(onDisk) + '-');
        QCOMPARE(requests.at(1).header("User-Agent"), QByteArray("Tarrowind (ZRW)"));
        QCOMPARE(TestHttpServer::fileSha256Hex(UpdateInstaller::tempPath()),
            TestHttpServer::sha256Hex(kInstallerSize, 7));
        QVERIFY(installer.isRestartPending());
        QVERIFY(QSettings().value(QStringLiteral("update/restartPending")).toBool());

        // A later run finds the verified installer still waiting.
        topics.reset();
        auto later = makeTopics();
        QVERIFY(later->installer.isRestartPending());
    }

    // A download that does not match the manifest, or with no verified manifest in this run, is
    // deleted and not offered for the restart.
    void digestRejected_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::newRow("digest differs") << QStringLiteral("00112233");
        QTest::newRow("no verified manifest") << QString();
    }

    void digestRejected()
    {
        QFETCH(QString, expected);
        auto topics = makeTopics();
        UpdateInstaller &installer = topics->installer;
        if (!expected.isEmpty())
            verifyManifest(*topics, expected);
        QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
        if (!expected.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("^\\[Updater\\] SHA256 mismatch! Expected: 00112233 Got: [0-9a-f]{64}$")));
        else
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Updater\\] SHA256 mismatch!")));
        installer.download(stub.url(QString::fromLatin1(kScriptPath)));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done.at(0),
            (QVariantList { false, QStringLiteral("Integrity verification failed (SHA256 mismatch).") }));
        QVERIFY(!QFile::exists(UpdateInstaller::tempPath()));
        QVERIFY(!installer.isRestartPending());
    }

    // Cancelling reports exactly "cancelled" and leaves no file; a second download started while
    // one runs cancels the first and completes on its own.
    void cancelAndRestart()
    {
        auto topics = makeTopics();
        UpdateInstaller &installer = topics->installer;
        verifyManifest(*topics, QString::fromLatin1(TestHttpServer::sha256Hex(kInstallerSize, 7)));
        QSignalSpy progress(&installer, &UpdateInstaller::downloadProgress);
        QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
        installer.download(files.url(kGenerated));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
        installer.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("cancelled") }));
        QVERIFY(!QFile::exists(UpdateInstaller::tempPath()));

        done.clear();
        progress.clear();
        installer.download(files.url(kGenerated));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
        installer.download(files.url(kGenerated + QStringLiteral("&again=1")));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("cancelled") }));
        QCOMPARE(done.at(1), (QVariantList { true, QString() }));
        QCOMPARE(TestHttpServer::fileSha256Hex(UpdateInstaller::tempPath()),
            TestHttpServer::sha256Hex(kInstallerSize, 7));
    }

    // The verified installer is started detached (the fake one leaves a note) and the program quits.
    void installAndRestartRunsVerifiedInstaller()
    {
        auto topics = makeTopics(false);
        UpdateInstaller &installer = topics->installer;
        verifyManifest(*topics,
            QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
        QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
        installer.download(stub.url(QString::fromLatin1(kScriptPath)));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done.at(0).at(0).toBool(), true);

        const QString note = UpdateInstaller::tempPath() + QStringLiteral(".ran");
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        safety.start(20000);
        installer.installAndRestart();
        QCOMPARE(QCoreApplication::exec(), 0); // quit by the controller, not by the safety timer
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(note), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(note).contains("/SUPPRESSMSGBOXES"), 5000);
        QCOMPARE(readAll(note).split('\n').first(), QByteArray("/VERYSILENT"));
        QFile::remove(note);
    }

    // An installer changed after its check, or one no check ever verified, is never run.
    void changedInstallerIsNotRun_data()
    {
        QTest::addColumn<bool>("verifiedEarlier");
        QTest::newRow("replaced after the check") << true;
        QTest::newRow("planted without a check") << false;
    }

    void changedInstallerIsNotRun()
    {
        QFETCH(bool, verifiedEarlier);
        auto topics = makeTopics();
        UpdateInstaller &installer = topics->installer;
        auto *desktop = topics->recorder();
        if (verifiedEarlier) {
            verifyManifest(*topics,
                QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
            QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
            installer.download(stub.url(QString::fromLatin1(kScriptPath)));
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
            QVERIFY(done.at(0).at(0).toBool());
        } else {
            QVERIFY(qv::platform::ensurePrivateFolder(QFileInfo(UpdateInstaller::tempPath()).absolutePath()));
        }
        QVERIFY(writeAll(UpdateInstaller::tempPath(), "#!/bin/sh\necho replaced\n"));
        desktop->calls.clear();
        QSignalSpy done(&installer, &UpdateInstaller::downloadFinished);
        QTest::ignoreMessage(
            QtWarningMsg, "[Updater] the waiting installer is not the verified one; not running it");
        installer.installAndRestart();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0),
            (QVariantList { false, QStringLiteral("Integrity verification failed (SHA256 mismatch).") }));
        QVERIFY(desktop->calls.isEmpty());
        QVERIFY(!QFile::exists(UpdateInstaller::tempPath()));
        QVERIFY(!installer.isRestartPending());

        done.clear();
        installer.installAndRestart();
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("No update installer found.") }));
    }

    // What a new run makes of the installer the previous one left: the flag holds only while the
    // file is there; without it the flag and the verified digest are forgotten.
    void restartStateFromThePreviousRun_data()
    {
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("installer still there") << true;
        QTest::newRow("installer gone") << false;
    }

    void restartStateFromThePreviousRun()
    {
        QFETCH(bool, fileKept);
        QVERIFY(qv::platform::ensurePrivateFolder(QFileInfo(UpdateInstaller::tempPath()).absolutePath()));
        QVERIFY(writeAll(UpdateInstaller::tempPath(), script));
        if (!fileKept)
            QVERIFY(QFile::remove(UpdateInstaller::tempPath()));
        QSettings().setValue(QStringLiteral("update/restartPending"), true);
        QSettings().setValue(QStringLiteral("update/installerSha256"), QStringLiteral("ab12"));
        auto topics = makeTopics();
        QCOMPARE(topics->installer.isRestartPending(), fileKept);
        QCOMPARE(QSettings().value(QStringLiteral("update/restartPending")).toBool(), fileKept);
        QCOMPARE(QSettings().contains(QStringLiteral("update/installerSha256")), fileKept);
        topics->installer.discardFile();
    }

    void restartFlagNeedsTheFile()
    {
        auto topics = makeTopics();
        UpdateInstaller &installer = topics->installer;
        installer.setRestartPending(true);
        QVERIFY(!installer.isRestartPending());
    }

    // Through the controller: a download reaches the window by the controller's own signals, and
    // a change of the waiting installer tells the restart button first, then the pending label.
    void controllerForwardsTheInstaller()
    {
        auto app = std::make_unique<AppController>(loopbackServices());
        app->setDesktopServices(std::make_unique<qv::platform::RecordingDesktopServices>());
        constexpr qint64 size = 100000;
        serveManifest(QString::fromLatin1(TestHttpServer::sha256Hex(size, 3)));
        QSignalSpy checked(app.get(), &AppController::updateCheckFinished);
        app->checkForUpdates(false);
        QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 20000);

        QStringList order;
        connect(app.get(), &AppController::isUpdateRestartPendingChanged, app.get(),
            [&order] { order << QStringLiteral("restart"); });
        connect(app.get(), &AppController::updatePendingChanged, app.get(),
            [&order] { order << QStringLiteral("pending"); });
        QSignalSpy progress(app.get(), &AppController::updateDownloadProgress);
        QSignalSpy paused(app.get(), &AppController::updatePausedChanged);
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        app->downloadAndInstallUpdate(files.url(QStringLiteral("/setup.exe?size=100000&seed=3")));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done.at(0), (QVariantList { true, QString() }));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QVERIFY(!paused.isEmpty());
        QVERIFY(app->isUpdateRestartPending());
        QCOMPARE(order, (QStringList { QStringLiteral("restart"), QStringLiteral("pending") }));

        app->cancelUpdateDownload();
        QVERIFY(!app->isUpdateRestartPending());
        QVERIFY(!app->updatePaused());
        QVERIFY(!QFile::exists(app->updateTempPath()));
    }

    // The shell sees the installer's path only as an argument: a path full of shell syntax is run
    // as that very file, and nothing in it is executed as a command.
    void launchCommandKeepsThePathOutOfTheScript()
    {
        const QString folder = dir.path() + QStringLiteral("/a'b\"c $(touch INJECTED); d`touch INJECTED`");
        QVERIFY(QDir().mkpath(folder));
        const QString installer = folder + QStringLiteral("/-setup; touch INJECTED");
        QVERIFY(writeAll(installer, script));
        QVERIFY(QFile::setPermissions(installer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QString program;
        const QStringList arguments = qv::platform::installerLaunchArguments(
            installer, { QStringLiteral("/VERYSILENT") }, 0, &program);
        QVERIFY(!arguments.at(1).contains(installer));
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        shell.start(program, arguments);
        QVERIFY(shell.waitForFinished(20000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(readAll(installer + QStringLiteral(".ran")), QByteArray("/VERYSILENT\n"));
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/INJECTED")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/INJECTED")));
    }
};

QV_TEST_GUI_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"
