#include "testenv.h"

#include "app/appcontroller.h"
#include "platform/desktop.h"
#include "platform/privatefolder.h"
#include "stubhttpserver.h"
#include "testhttpserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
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
// a (fake) installer, against loopback servers.
class TestUpdateInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    TestSigningKey key;
    StubHttpServer stub;
    TestHttpServer files;
    QByteArray script;

    std::unique_ptr<AppController> makeController(bool recordingDesktop = true)
    {
        ControllerServices services = ControllerServices::headlessBuiltIn();
        services.updateManifest = QUrl(stub.url(QString::fromLatin1(kManifestPath)));
        services.releaseQuery = QUrl(stub.url(QString::fromLatin1(kReleasePath)));
        services.releaseKeyBlob = key.publicBlob();
        services.installerDelaySeconds = 0;
        auto app = std::make_unique<AppController>(services);
        if (recordingDesktop)
            app->setDesktopServices(std::make_unique<qv::platform::RecordingDesktopServices>());
        return app;
    }

    // Runs a verified check whose manifest promises `sha256`, so a download can be accepted.
    void verifyManifest(AppController &app, const QString &sha256)
    {
        const QString url = QStringLiteral("http://127.0.0.1/unused");
        const QString version = QStringLiteral("1.4.0");
        const QByteArray text = QStringLiteral("2026120101:%1:%2:%3").arg(version, url, sha256).toUtf8();
        stub.setRoute(kManifestPath, 200,
            QJsonDocument(
                QJsonObject { { QStringLiteral("build"), 2026120101 }, { QStringLiteral("version"), version },
                    { QStringLiteral("url"), url }, { QStringLiteral("sha256"), sha256 },
                    { QStringLiteral("signature"), QString::fromLatin1(key.sign(text).toBase64()) } })
                .toJson());
        stub.setRoute(kReleasePath, 200, "{\"assets\":[{\"name\":\"Tarrowind_Setup.exe\"}]}");
        QSignalSpy finished(&app, &AppController::updateCheckFinished);
        app.checkForUpdates(false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(finished.at(0).at(0).toBool());
    }

private slots:
    void initTestCase()
    {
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
        auto app = makeController();
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        QSignalSpy paused(app.get(), &AppController::updatePausedChanged);
        app->downloadAndInstallUpdate(QString());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("No download link.") }));
        QCOMPARE(paused.size(), 0);
    }

    // Pause after some progress, resume: the second request asks for the rest with a Range and
    // the percentage carries on; the digest (given in capitals) is accepted, the restart waits.
    void pauseResumeAndVerify()
    {
        auto app = makeController();
        verifyManifest(*app, QString::fromLatin1(TestHttpServer::sha256Hex(kInstallerSize, 7).toUpper()));
        QSignalSpy progress(app.get(), &AppController::updateDownloadProgress);
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        app->downloadAndInstallUpdate(files.url(kGenerated));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() >= 20, 20000);
        app->pauseUpdateDownload();
        QVERIFY(app->updatePaused());
        const int atPause = progress.last().at(0).toInt();
        const qint64 onDisk = QFileInfo(app->updateTempPath()).size();
        QVERIFY(onDisk > 0 && onDisk < kInstallerSize);
        QCOMPARE(modeOf(QFileInfo(app->updateTempPath()).absolutePath()), 0700);
        // A pause reports nothing: the one report that comes is the resumed download's success.
        QCOMPARE(done.size(), 0);

        progress.clear();
        app->resumeUpdateDownload();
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
        QCOMPARE(TestHttpServer::fileSha256Hex(app->updateTempPath()),
            TestHttpServer::sha256Hex(kInstallerSize, 7));
        QVERIFY(app->isUpdateRestartPending());
        QVERIFY(QSettings().value(QStringLiteral("update/restartPending")).toBool());

        // A later run finds the verified installer still waiting.
        app.reset();
        auto later = makeController();
        QVERIFY(later->isUpdateRestartPending());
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
        auto app = makeController();
        if (!expected.isEmpty())
            verifyManifest(*app, expected);
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        if (!expected.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("^\\[Updater\\] SHA256 mismatch! Expected: 00112233 Got: [0-9a-f]{64}$")));
        else
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Updater\\] SHA256 mismatch!")));
        app->downloadAndInstallUpdate(stub.url(QString::fromLatin1(kScriptPath)));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done.at(0),
            (QVariantList { false, QStringLiteral("Integrity verification failed (SHA256 mismatch).") }));
        QVERIFY(!QFile::exists(app->updateTempPath()));
        QVERIFY(!app->isUpdateRestartPending());
    }

    // Cancelling reports exactly "cancelled" and leaves no file; a second download started while
    // one runs cancels the first and completes on its own.
    void cancelAndRestart()
    {
        auto app = makeController();
        verifyManifest(*app, QString::fromLatin1(TestHttpServer::sha256Hex(kInstallerSize, 7)));
        QSignalSpy progress(app.get(), &AppController::updateDownloadProgress);
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        app->downloadAndInstallUpdate(files.url(kGenerated));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
        app->cancelUpdateDownload();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("cancelled") }));
        QVERIFY(!QFile::exists(app->updateTempPath()));

        done.clear();
        progress.clear();
        app->downloadAndInstallUpdate(files.url(kGenerated));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
        app->downloadAndInstallUpdate(files.url(kGenerated + QStringLiteral("&again=1")));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("cancelled") }));
        QCOMPARE(done.at(1), (QVariantList { true, QString() }));
        QCOMPARE(TestHttpServer::fileSha256Hex(app->updateTempPath()),
            TestHttpServer::sha256Hex(kInstallerSize, 7));
    }

    // The verified installer is started detached (the fake one leaves a note) and the program quits.
    void installAndRestartRunsVerifiedInstaller()
    {
        auto app = makeController(false);
        verifyManifest(
            *app, QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        app->downloadAndInstallUpdate(stub.url(QString::fromLatin1(kScriptPath)));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done.at(0).at(0).toBool(), true);

        const QString note = app->updateTempPath() + QStringLiteral(".ran");
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        safety.start(20000);
        app->installAndRestart();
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
        auto app = makeController();
        auto *desktop = static_cast<qv::platform::RecordingDesktopServices *>(app->desktopServices());
        if (verifiedEarlier) {
            verifyManifest(*app,
                QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
            QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
            app->downloadAndInstallUpdate(stub.url(QString::fromLatin1(kScriptPath)));
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
            QVERIFY(done.at(0).at(0).toBool());
        } else {
            QVERIFY(qv::platform::ensurePrivateFolder(QFileInfo(app->updateTempPath()).absolutePath()));
        }
        QVERIFY(writeAll(app->updateTempPath(), "#!/bin/sh\necho replaced\n"));
        desktop->calls.clear();
        QSignalSpy done(app.get(), &AppController::updateDownloadFinished);
        QTest::ignoreMessage(
            QtWarningMsg, "[Updater] the waiting installer is not the verified one; not running it");
        app->installAndRestart();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0),
            (QVariantList { false, QStringLiteral("Integrity verification failed (SHA256 mismatch).") }));
        QVERIFY(desktop->calls.isEmpty());
        QVERIFY(!QFile::exists(app->updateTempPath()));
        QVERIFY(!app->isUpdateRestartPending());

        done.clear();
        app->installAndRestart();
        QCOMPARE(done.at(0), (QVariantList { false, QStringLiteral("No update installer found.") }));
    }

    void restartFlagNeedsTheFile()
    {
        auto app = makeController();
        app->setUpdateRestartPending(true);
        QVERIFY(!app->isUpdateRestartPending());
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
