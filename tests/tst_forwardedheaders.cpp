/*
 * Checks what reaches the server when a task's cookie string and its browser header JSON are
 * applied to a transfer. The local `fetch` runs one libcurl GET through applyForwardedHeaders, and
 * each test compares it with the requests the test server logged, read back through
 * server.requests(). The tests cover which names are sent, dropped or renamed, which source wins
 * for the cookie, and how CR and LF are removed. They also cover redirects: the cookie,
 * Authorization and the other forwarded lines go only to the origin host, while User-Agent,
 * Referer and the transfer's own lines go to every hop. Two tests check the same rules through a
 * DownloadEngine resuming a stored task and through the fetch tool. Most tests expect the log to
 * hold only their own requests; the engine test clears it between its two runs.
 */
#include "httptestcase.h"
#include "testenv.h"

#include "enginerecorder.h"
#include "storefixture.h"

#include "engine/downloadengine.h"
#include "engine/forwardedheaders.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QProcess>

using qv::test::TestHttpRequest;

namespace {

// One GET through libcurl with the forwarded headers applied, following redirects.
CURLcode fetch(const QString &url, const QString &cookies, const QString &headersJson,
    const QString &originUrl = QString(), const QStringList &ownLines = {})
{
    // Outlives the handle, which httpRequest cleans up before returning.
    ForwardedHeadersPtr headers;
    return qv::test::httpRequest(url, [&](CURL *easy) {
        // Redirects are followed inside this one call, so the server logs every hop, which the
        // redirect tests count.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        // The returned object is kept in `headers` outside the lambda, so the header list libcurl
        // was given stays alive for the whole request.
        headers = applyForwardedHeaders(easy, cookies, headersJson, originUrl, ownLines);
    }).result;
}

// Used where carriesForwarded is checked: it holds Authorization and X-Api-Key, which count as
// forwarded lines, and a User-Agent that the tests expect on every request.
const QString kSecrets = QStringLiteral("{\"Authorization\":\"Bearer t0k\",\"X-Api-Key\":\"k3y\","
                                        "\"User-Agent\":\"TestBrowser/9.1\"}");

// Whether a request carried the forwarded lines: all of them or none, never some.
bool carriesForwarded(const TestHttpRequest &request)
{
    // Cookie presence stands for all three lines; any mix of present and absent ends the whole
    // test process through qFatal, not just the current test.
    const bool cookie = request.hasHeader("Cookie");
    if (cookie != request.hasHeader("Authorization") || cookie != request.hasHeader("X-Api-Key"))
        qFatal("some forwarded lines sent without the others");
    return cookie;
}

// Saves a task to the store on every status change, as the controller does.
void persistStates(DownloadEngine &engine, Database &db)
{
    // Captures by reference, so both objects must outlive the connection; with `engine` as the
    // context, the connection ends when the engine is destroyed.
    QObject::connect(&engine, &DownloadEngine::taskStateChanged, &engine, [&engine, &db](qint64 id) {
        if (DownloadTask *t = engine.task(id))
            db.saveTask(t);
    });
}

// Counts matching header names case-insensitively, so a name sent twice under different spellings
// gives 2 and fails the exactly-once check.
int countHeaders(const TestHttpRequest &request, const QByteArray &name)
{
    int n = 0;
    for (const auto &h : request.headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

} // namespace

class TestForwardedHeaders : public qv::test::HttpTestCase
{
    Q_OBJECT
private slots:
    // What the server receives for a task's cookie string and browser headers. `sent` lists
    // "Name: value" lines that must arrive exactly once with that value; `absent` names that must not.
    void sentHeaders_data()
    {
        QTest::addColumn<QString>("cookies");
        QTest::addColumn<QString>("headersJson");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("absent");
        // Expected whenever no User-Agent is forwarded, so these rows also show that the
        // transfer's own default is still sent.
        const QString defaultUa = QStringLiteral("User-Agent: ") + QLatin1String(kDefaultUA);

        QTest::newRow("nothing forwarded")
            << QString() << QString() << QStringList { defaultUa }
            << QStringList { QStringLiteral("Cookie"), QStringLiteral("Referer") };
        QTest::newRow("browser user agent")
            << QString() << QStringLiteral("{\"User-Agent\":\"TestBrowser/9.1\"}")
            << QStringList { QStringLiteral("User-Agent: TestBrowser/9.1") } << QStringList();
        // The "Referrer" key arrives as a "Referer" line, and no line named "Referrer" is sent.
        QTest::newRow("referrer spelled with double r")
            << QString() << QStringLiteral("{\"Referrer\":\"https://pages.test/watch?v=1\"}")
            << QStringList { QStringLiteral("Referer: https://pages.test/watch?v=1"), defaultUa }
            << QStringList { QStringLiteral("Referrer") };
        // The cookie string's value is sent, and the count check shows that the JSON member does
        // not add a second Cookie line.
        QTest::newRow("cookie string wins over the member")
            << QStringLiteral("session=abc; theme=dark") << QStringLiteral("{\"Cookie\":\"other=1\"}")
            << QStringList { QStringLiteral("Cookie: session=abc; theme=dark") } << QStringList();
        // A lowercase "cookie" member is still used, so the member name is matched regardless of
        // case.
        QTest::newRow("cookie member without a cookie string")
            << QString() << QStringLiteral("{\"cookie\":\"other=1\"}")
            << QStringList { QStringLiteral("Cookie: other=1") } << QStringList();
        // None of these names reach the server, neither from the JSON nor from libcurl itself for
        // this plain GET.
        QTest::newRow("names the transfer sets are dropped")
            << QString()
            << QStringLiteral(
                   "{\"Range\":\"bytes=5-\",\"Accept-Encoding\":\"gzip\",\"Content-Length\":\"9\","
                   "\"Transfer-Encoding\":\"chunked\",\"Proxy-Connection\":\"x\",\"Connection\":\"close\"}")
            << QStringList { defaultUa }
            << QStringList { QStringLiteral("Range"), QStringLiteral("Accept-Encoding"),
                   QStringLiteral("Content-Length"), QStringLiteral("Transfer-Encoding"),
                   QStringLiteral("Proxy-Connection"), QStringLiteral("Connection") };
        // CR and LF are removed and the text around them is joined, so "a=1\r\nX-Evil: 1" becomes
        // the single value "a=1X-Evil: 1" and no extra header line appears.
        QTest::newRow("line breaks cannot add a header")
            << QStringLiteral("a=1\r\nX-Evil: 1") << QStringLiteral("{\"X-Note\":\"one\\r\\nInjected: yes\"}")
            << QStringList { QStringLiteral("Cookie: a=1X-Evil: 1"),
                   QStringLiteral("X-Note: oneInjected: yes") }
            << QStringList { QStringLiteral("Injected"), QStringLiteral("X-Evil") };
        QTest::newRow("private keys stay private")
            << QString()
            << QStringLiteral("{\"__qv_page_url\":\"https://v.test/watch\",\"__qv_quality\":\"720p\"}")
            << QStringList { defaultUa }
            << QStringList { QStringLiteral("__qv_page_url"), QStringLiteral("__qv_quality") };
        // A number value is not turned into text: no X-Token line is sent at all.
        QTest::newRow("non-string value")
            << QString() << QStringLiteral("{\"X-Token\":42}") << QStringList { defaultUa }
            << QStringList { QStringLiteral("X-Token") };
        QTest::newRow("authorization and origin")
            << QString()
            << QStringLiteral("{\"Authorization\":\"Bearer t0k\",\"Origin\":\"https://pages.test\"}")
            << QStringList { QStringLiteral("Authorization: Bearer t0k"),
                   QStringLiteral("Origin: https://pages.test") }
            << QStringList();
        // A JSON array gives no headers, but the cookie string is still sent alongside the default
        // User-Agent.
        QTest::newRow("array instead of object")
            << QStringLiteral("a=1") << QStringLiteral("[\"User-Agent\",\"x\"]")
            << QStringList { defaultUa, QStringLiteral("Cookie: a=1") } << QStringList();
        QTest::newRow("invalid json") << QString() << QStringLiteral("{oops") << QStringList { defaultUa }
                                      << QStringList { QStringLiteral("Cookie") };
    }
    void sentHeaders()
    {
        QFETCH(QString, cookies);
        QFETCH(QString, headersJson);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, absent);

        // This URL does not redirect, so exactly one request is expected.
        QCOMPARE(fetch(server.url(QStringLiteral("/f.bin?size=16")), cookies, headersJson), CURLE_OK);
        const QList<TestHttpRequest> log = server.requests();
        QCOMPARE(log.size(), 1);
        const TestHttpRequest &request = log.first();
        for (const QString &line : sent) {
            // The name is the text before the first colon, and the expected value starts two
            // characters after it, so each `sent` entry needs exactly one space after the colon.
            const int colon = line.indexOf(QLatin1Char(':'));
            const QByteArray name = line.left(colon).toUtf8();
            QCOMPARE(countHeaders(request, name), 1);
            QCOMPARE(QString::fromUtf8(request.header(name)), line.mid(colon + 2));
        }
        for (const QString &name : absent)
            QVERIFY2(!request.hasHeader(name.toUtf8()), qPrintable(name));
        // The Host line is always libcurl's own.
        QCOMPARE(request.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    }

    // The cookie and the forwarded lines belong to the site the browser talked to: every hop on
    // that host carries them, a hop that a redirect sends to another host carries none of them.
    void redirects_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("hops");
        QTest::newRow("same host") << QStringLiteral("redirect=2") << 3;
        QTest::newRow("other host") << QStringLiteral("to=127.0.0.2") << 2;
        QTest::newRow("same host, then other host") << QStringLiteral("redirect=2&to=127.0.0.2") << 4;
    }
    void redirects()
    {
        QFETCH(QString, query);
        QFETCH(int, hops);
        const QString json
            = QStringLiteral("{\"X-Token\":\"t0k\",\"Authorization\":\"Bearer t0k\","
                             "\"User-Agent\":\"TestBrowser/9.1\",\"Referer\":\"https://pages.test/\"}");
        QCOMPARE(
            fetch(server.url(QStringLiteral("/r.bin?size=16&") + query), QStringLiteral("session=abc"), json),
            CURLE_OK);
        const QList<TestHttpRequest> log = server.requests();
        QCOMPARE(log.size(), hops);
        for (const TestHttpRequest &request : log) {
            const bool origin = request.localHost == "127.0.0.1";
            QCOMPARE(request.hasHeader("Cookie"), origin);
            QCOMPARE(request.hasHeader("X-Token"), origin);
            QCOMPARE(request.hasHeader("Authorization"), origin);
            if (origin)
                QCOMPARE(request.header("Cookie"), QByteArray("session=abc"));
            // The browser's identity goes everywhere, as a browser's would.
            QCOMPARE(request.header("User-Agent"), QByteArray("TestBrowser/9.1"));
            QCOMPARE(request.header("Referer"), QByteArray("https://pages.test/"));
        }
        // The chain must end at the file itself.
        QCOMPARE(log.last().target.startsWith("/r.bin"), true);
    }

    // The forwarded lines belong to the origin of the URL the download was given, not to the one
    // the transfer asks for: a transfer of the final URL of a redirect sends none. The transfer's
    // own lines go everywhere.
    void givenOrigin_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("originHost");
        // One flag per logged request, in order, saying whether it carried the forwarded lines.
        QTest::addColumn<QList<bool>>("forwarded");
        QTest::newRow("final URL on another host") << "127.0.0.2"
                                                   << ""
                                                   << "127.0.0.1" << QList<bool> { false };
        QTest::newRow("redirected to a third host") << "127.0.0.1"
                                                    << "to=127.0.0.2"
                                                    << "127.0.0.3" << QList<bool> { false, false };
        QTest::newRow("the given host") << "127.0.0.1"
                                        << ""
                                        << "127.0.0.1" << QList<bool> { true };
        QTest::newRow("given URL without an origin") << "127.0.0.1"
                                                     << ""
                                                     << "" << QList<bool> { false };
    }
    void givenOrigin()
    {
        QFETCH(QString, host);
        QFETCH(QString, query);
        QFETCH(QString, originHost);
        QFETCH(QList<bool>, forwarded);
        // A row with no origin host passes text that does not parse as a URL, so even a request to
        // the same host gets no forwarded lines.
        const QString origin = originHost.isEmpty() ? QStringLiteral("not a url")
                                                    : server.url(QStringLiteral("/given"), originHost);
        // The If-Range line is the transfer's own, and every request must carry it, whichever host
        // it reaches.
        QCOMPARE(fetch(server.url(QStringLiteral("/g.bin?size=16&") + query, host),
                     QStringLiteral("session=abc"), kSecrets, origin, { QStringLiteral("If-Range: \"v1\"") }),
            CURLE_OK);
        const QList<TestHttpRequest> log = server.requests();
        QCOMPARE(log.size(), forwarded.size());
        for (int i = 0; i < log.size(); ++i) {
            QCOMPARE(carriesForwarded(log.at(i)), forwarded.at(i));
            QCOMPARE(log.at(i).header("If-Range"), QByteArray("\"v1\""));
            QCOMPARE(log.at(i).header("User-Agent"), QByteArray("TestBrowser/9.1"));
        }
    }

    // A task whose link redirects to another host: the probe's first request, to the given host,
    // carries the browser's cookie and headers; nothing sent to the other host does, neither the
    // probe's redirected request nor the ranged transfers, nor those of a new engine that resumes
    // the stored task after a restart.
    void engineSendsForwardedLinesOnlyToTheGivenOrigin()
    {
        auto db = qv::test::freshStore();
        const QString folder = dirPath(QStringLiteral("redirected"));
        const qint64 size = 4 * 1048576;
        const QString given
            = server.url(QStringLiteral("/x.bin?size=%1&seed=61&rate=400000&to=127.0.0.2").arg(size));
        // Stored as the intake stores a queued download: the link, no original URL yet.
        DownloadTask row;
        // The id is fixed, so the engines below can start and resume the task by id from the store
        // alone.
        row.id = 31;
        row.url = given;
        row.fileName = QStringLiteral("x.bin");
        row.savePath = folder;
        row.cookies = QStringLiteral("session=abc");
        row.headersJson = kSecrets;
        db->saveTask(&row);
        {
            DownloadEngine engine;
            engine.setDatabase(db.get());
            persistStates(engine, *db);
            engine.startTask(31);
            // Waits until more than 1 MiB of the 4 MiB has arrived, so the ranged transfers to the
            // redirected host are under way before the pause.
            QTRY_VERIFY_WITH_TIMEOUT(engine.task(31) && engine.task(31)->downloaded > size / 4, 20000);
            engine.pauseTask(31);
            // The pause finishes once the engine no longer holds the task.
            QTRY_VERIFY_WITH_TIMEOUT(!engine.task(31), 10000);
        }
        const QList<TestHttpRequest> first = server.requests();
        // Request 0 is the probe to the given host and request 1 its redirected request; at least
        // three more are ranged transfers.
        QVERIFY(first.size() >= 5); // the probe's two requests and the ranged ones
        QCOMPARE(first.first().localHost, QByteArray("127.0.0.1"));
        QVERIFY(carriesForwarded(first.first()));
        int ranged = 0;
        for (int i = 1; i < first.size(); ++i) {
            QCOMPARE(first.at(i).localHost, QByteArray("127.0.0.2"));
            QVERIFY2(!carriesForwarded(first.at(i)), first.at(i).method + ' ' + first.at(i).target);
            ranged += first.at(i).hasHeader("Range") ? 1 : 0;
        }
        QVERIFY(ranged >= 4);
        std::unique_ptr<DownloadTask> stored(db->loadTask(31));
        QCOMPARE(stored->status, int(DownloadTask::Paused));
        // After the first run the store keeps the redirect target in `url` and the given link in
        // `originalUrl`.
        QVERIFY(stored->url.contains(QLatin1String("127.0.0.2")));
        QCOMPARE(stored->originalUrl, given);

        // Cleared, so `resumed` holds only the second engine's requests.
        server.clearLog();
        DownloadEngine engine;
        engine.setDatabase(db.get());
        persistStates(engine, *db);
        EngineRecorder rec(&engine);
        engine.resumeTask(31);
        QVERIFY(rec.waitFinished(31, 30000));
        QCOMPARE(rec.finishedResult(31), 1);
        QCOMPARE(qv::test::TestHttpServer::fileSha256Hex(folder + QStringLiteral("/x.bin")),
            qv::test::TestHttpServer::sha256Hex(size, 61));
        const QList<TestHttpRequest> resumed = server.requests();
        QVERIFY(!resumed.isEmpty());
        for (const TestHttpRequest &request : resumed) {
            QCOMPARE(request.localHost, QByteArray("127.0.0.2"));
            QVERIFY2(!carriesForwarded(request), request.method + ' ' + request.target);
        }
    }

    // The fetch tool takes headers and a cookie string from its command line and hands them to
    // the engine as a browser's: they reach the given host and not the host it redirects to.
    void fetchToolForwardsHeadersAndCookie()
    {
        const QString tool
            = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench/tarrowind-fetch");
        QVERIFY2(QFile::exists(tool), qPrintable(tool));
        const QString folder = dirPath(QStringLiteral("fetch-tool"));
        QProcess fetch;
        // The headers are given both as "Name: value" and "Name:value"; the checks below expect
        // the same values either way.
        fetch.start(tool,
            { server.url(QStringLiteral("/t.bin?size=300000&seed=71&to=127.0.0.2")), folder,
                QStringLiteral("--header"), QStringLiteral("Authorization: Bearer t0k"),
                QStringLiteral("--cookie"), QStringLiteral("a=b; c=d"), QStringLiteral("--header"),
                QStringLiteral("X-Api-Key:k3y"), QStringLiteral("--header"),
                QStringLiteral("User-Agent: TestBrowser/9.1") });
        QVERIFY(fetch.waitForFinished(60000));
        QCOMPARE(fetch.exitCode(), 0);
        QCOMPARE(qv::test::TestHttpServer::fileSha256Hex(folder + QStringLiteral("/t.bin")),
            qv::test::TestHttpServer::sha256Hex(300000, 71));
        const QList<TestHttpRequest> log = server.requests();
        // At least the request to the given host, its redirected request and a transfer.
        QVERIFY(log.size() >= 3);
        QCOMPARE(log.first().header("Cookie"), QByteArray("a=b; c=d"));
        QCOMPARE(log.first().header("Authorization"), QByteArray("Bearer t0k"));
        QCOMPARE(log.first().header("X-Api-Key"), QByteArray("k3y"));
        for (const TestHttpRequest &request : log) {
            // The forwarded lines are carried exactly by the requests that reached 127.0.0.1.
            QCOMPARE(carriesForwarded(request), request.localHost == "127.0.0.1");
            QCOMPARE(request.header("User-Agent"), QByteArray("TestBrowser/9.1"));
        }

        QProcess refused;
        refused.start(tool,
            { server.url(QStringLiteral("/t.bin")), folder, QStringLiteral("--header"),
                QStringLiteral("no colon") });
        QVERIFY(refused.waitForFinished(10000));
        // A header with no colon makes the tool exit with code 2 and print the expected "Name:
        // value" form on standard error.
        QCOMPARE(refused.exitCode(), 2);
        QVERIFY(refused.readAllStandardError().contains("Name: value"));
    }

private:
    // Deletes and recreates the subfolder of the base's `dir`, so every run starts with an empty
    // folder.
    QString dirPath(const QString &name)
    {
        const QString path = dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }
};

QV_TEST_MAIN(TestForwardedHeaders)
#include "tst_forwardedheaders.moc"
