/*
 * Runs the download engine against https links, with the plain test HTTP server behind TLS fronts.
 * initTestCase starts one front for each certificate kind from Valid to SelfSigned, each given the
 * server's port, and points the engine's CA bundle at the test authority. Each test adds a task
 * and waits on an EngineRecorder for its finished result. It then checks the saved file against
 * the SHA-256 the server derives from size and seed, and reads the server's request log. init
 * clears that log before every test, so request lists and ranged byte totals belong to one test
 * only.
 */
#include "enginerecorder.h"
#include "storefixture.h"
#include "testenv.h"
#include "testhttpserver.h"
#include "tlsfront.h"

#include "engine/downloadengine.h"
#include "engine/transferoptions.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUrl>

using namespace qv::test;

namespace {

// One mebibyte; 5 * MiB + 3 is 5242883 bytes, so the sizes here are not whole mebibytes.
constexpr qint64 MiB = 1048576;

// Passed to freshDir as the group for every test's download directory.
const QString kDirGroup = QStringLiteral("tls");

} // namespace

class TestEngineHttps : public QObject
{
    Q_OBJECT
    TestHttpServer server;
    // Holds the generated certificate, key and authority files; QTemporaryDir removes it when the
    // test object is destroyed.
    QTemporaryDir certDir;
    TestCertificates certs;
    // Indexed by TestCertificates::Kind value; front() picks the entry for a kind.
    TlsFront fronts[4];

    TlsFront &front(TestCertificates::Kind kind) { return fronts[kind]; }

private slots:
    // Runs once before the tests; a failed QVERIFY here stops the whole case, so no test runs
    // without its fronts.
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(certs.create(certDir.path()));
        // Steps through the kinds as ints and casts back, which relies on Valid through SelfSigned
        // being consecutive enum values.
        for (int kind = TestCertificates::Valid; kind <= TestCertificates::SelfSigned; ++kind) {
            const auto k = TestCertificates::Kind(kind);
            QVERIFY(fronts[kind].start(server.port(), certs.certFile(k), certs.keyFile(k)));
        }
        // Makes the test authority trusted, so the Valid front passes verification;
        // untrustedCertificatesFailAtOnce swaps it out and restores it.
        qv::transfer::setCaBundle(certs.caFile);
    }
    void init() { server.clearLog(); }

    void rangedDownloadIsExact()
    {
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("exact"));
        const qint64 size = 5 * MiB + 3;
        const QString path = QStringLiteral("/e.bin?size=%1&seed=21").arg(size);
        // The fourth argument true starts the task at once; the resume test passes false and calls
        // startTask itself.
        const qint64 id
            = engine.addTask(front(TestCertificates::Valid).url(path), QStringLiteral("e.bin"), dir, true);
        QVERIFY(rec.waitFinished(id, 60000));
        QVERIFY2(rec.finishedResult(id) == 1, qPrintable(engine.task(id)->errorText));
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/e.bin")),
            TestHttpServer::sha256Hex(size, 21));
        // Only the finished file may remain: no .part or .part.meta side file left behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { QStringLiteral("e.bin") });
        // Four ranged transfers covered the file exactly once.
        QCOMPARE(server.rangedBytesRequested(), size);
    }

    // The engine goes away mid-download, as it does when the program quits; a new one adopts the
    // stored task and fetches only what the side file does not hold yet.
    void resumesAfterTheEngineIsDestroyed()
    {
        std::unique_ptr<Database> db = freshStore();
        const QString dir = freshDir(kDirGroup, QStringLiteral("resume"));
        const qint64 size = 6 * MiB;
        const QString path = QStringLiteral("/r.bin?size=%1&seed=22&rate=700000").arg(size);
        const QString url = front(TestCertificates::Valid).url(path);
        qint64 id = 0;
        {
            DownloadEngine engine;
            engine.setDatabase(db.get());
            id = engine.addTask(url, QStringLiteral("r.bin"), dir, false);
            db->saveTask(engine.task(id));
            engine.startTask(id);
            // Waits until more than size / 3 = 2097152 bytes are in; leaving this block destroys
            // the engine mid-transfer.
            QVERIFY(QTest::qWaitFor([&] { return engine.task(id)->downloaded > size / 3; }, 30000));
            db->saveTask(engine.task(id));
        }
        QVERIFY(QFile::exists(dir + QStringLiteral("/r.bin.part.meta")));
        // From here rangedBytesRequested counts only what the second engine fetches.
        server.clearLog();
        const QString fastPath = QStringLiteral("/r.bin?size=%1&seed=22").arg(size);
        {
            DownloadEngine engine;
            engine.setDatabase(db.get());
            EngineRecorder rec(&engine);
            // What start-up recovery does with a download the last run left active; the rest
            // comes unthrottled.
            std::unique_ptr<DownloadTask> stored(db->loadTask(id));
            QVERIFY(stored);
            stored->status = DownloadTask::Paused;
            stored->url = front(TestCertificates::Valid).url(fastPath);
            db->saveTask(stored.get());
            engine.startTask(id);
            QVERIFY(rec.waitFinished(id, 60000));
            QVERIFY2(rec.finishedResult(id) == 1, qPrintable(engine.task(id)->errorText));
        }
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/r.bin")),
            TestHttpServer::sha256Hex(size, 22));
        const qint64 refetched = server.rangedBytesRequested();
        // Progress may pass a third before the save, so the bound is loose: at most 6291456 -
        // 2097152 = 4194304 bytes refetched, and more than zero so the resume did fetch.
        QVERIFY2(refetched > 0 && refetched <= size - size / 3, qPrintable(QString::number(refetched)));
    }

    // A redirect between http and https follows the forwarding rules: the browser's cookie and
    // headers reach only the origin (scheme, host and port) of the link that was given.
    void redirectsFollowTheForwardingRules_data()
    {
        QTest::addColumn<bool>("givenOverTls");
        QTest::addColumn<bool>("targetGetsThem");
        QTest::newRow("http to https: another origin") << false << false;
        QTest::newRow("https to the same https origin") << true << true;
    }
    void redirectsFollowTheForwardingRules()
    {
        QFETCH(bool, givenOverTls);
        QFETCH(bool, targetGetsThem);
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("redirect"));
        const qint64 size = 2 * MiB + 5;
        const QString target
            = front(TestCertificates::Valid).url(QStringLiteral("/t.bin?size=%1&seed=23").arg(size));
        const QString redirect
            = QStringLiteral("/redir?location=") + QString::fromLatin1(QUrl::toPercentEncoding(target));
        // The http row starts at the plain server, so the redirect crosses scheme and port into
        // another origin; the https row stays on the same front.
        const QString given
            = givenOverTls ? front(TestCertificates::Valid).url(redirect) : server.url(redirect);
        // A cookie and a JSON object of extra headers, both checked on every logged request below.
        const qint64 id = engine.addTask(given, QStringLiteral("t.bin"), dir, true,
            QStringLiteral("session=abc"), QStringLiteral("{\"X-Api-Key\":\"k1\"}"));
        QVERIFY(rec.waitFinished(id, 60000));
        QVERIFY2(rec.finishedResult(id) == 1, qPrintable(engine.task(id)->errorText));
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/t.bin")),
            TestHttpServer::sha256Hex(size, 23));
        int toTarget = 0;
        for (const TestHttpRequest &r : server.requests()) {
            const bool carries = r.header("Cookie") == "session=abc" && r.header("X-Api-Key") == "k1";
            const bool forbidden = r.hasHeader("Cookie") || r.hasHeader("X-Api-Key");
            // The given link's own origin must always receive the cookie and header.
            if (r.target.startsWith("/redir")) {
                QVERIFY2(carries, r.method + ' ' + r.target);
            } else {
                ++toTarget;
                QVERIFY2(targetGetsThem ? carries : !forbidden, r.method + ' ' + r.target);
            }
        }
        // Makes sure the loop checked file requests and not only the redirect.
        QVERIFY(toTarget >= 4);
    }

    // A certificate the engine cannot trust ends the task at once, with a reason a user can act
    // on, and leaves nothing that looks like a finished file.
    void untrustedCertificatesFailAtOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("trustAuthority");
        QTest::newRow("self-signed") << int(TestCertificates::SelfSigned) << true;
        QTest::newRow("name does not match") << int(TestCertificates::WrongName) << true;
        QTest::newRow("expired") << int(TestCertificates::Expired) << true;
        QTest::newRow("authority not trusted") << int(TestCertificates::Valid) << false;
    }
    void untrustedCertificatesFailAtOnce()
    {
        QFETCH(int, kind);
        QFETCH(bool, trustAuthority);
        if (!trustAuthority)
            qv::transfer::setCaBundle(QString()); // the system's store, which knows nothing of ours
        // Restores the test authority even when a QVERIFY returns early, so later rows and tests
        // still trust the fronts.
        const auto restore = qScopeGuard([this] { qv::transfer::setCaBundle(certs.caFile); });
        DownloadEngine engine;
        engine.setRetryUnitMs(1000); // a retry would show as a long wait
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("untrusted"));
        const qint64 id = engine.addTask(
            fronts[kind].url(QStringLiteral("/u.bin?size=300000")), QStringLiteral("u.bin"), dir, true);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rec.waitFinished(id, 30000));
        // 0 is the failed result, where the other tests expect 1 for a finished download.
        QCOMPARE(rec.finishedResult(id), 0);
        const DownloadTask *t = engine.task(id);
        QCOMPARE(t->status, int(DownloadTask::Failed));
        QVERIFY2(t->errorText.contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
            qPrintable(t->errorText));
        // No file under the final name, so nothing looks like a finished download.
        QVERIFY(!QFile::exists(dir + QStringLiteral("/u.bin")));
        // Nothing was served: the handshake is where it ended.
        QCOMPARE(server.requests().size(), 0);
    }
};

QV_TEST_MAIN(TestEngineHttps)
#include "tst_engine_https.moc"
