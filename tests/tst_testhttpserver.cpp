/*
 * Checks the local HTTP server that the engine tests download from. It covers the server's
 * generated content and the response behaviours picked by query parameters: ranges, status codes,
 * lies about ranges, redirects, stalls and throttling. Requests go through request(), which wraps
 * qv::test::httpRequest with libcurl options for a Range header and for HEAD. Every URL asks for
 * /f.bin with size 1000 and seed 3, so expected bodies are slices of TestHttpServer::content(3,
 * ...). The server belongs to HttpTestCase, and the tests read its request log and per-URL counts.
 */
#include "httptestcase.h"
#include "testenv.h"

#include <QElapsedTimer>

using qv::test::TestHttpServer;

namespace {

// An empty range sends no Range header. CURLOPT_RANGE takes the bare "first-last" form, and
// CURLOPT_NOBODY turns the request into a HEAD. The timeout is in seconds.
qv::test::HttpResponse request(
    const QString &url, const QByteArray &range = QByteArray(), bool head = false, long timeoutSec = 20)
{
    return qv::test::httpRequest(
        url,
        [&](CURL *easy) {
            if (!range.isEmpty())
                curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
            if (head)
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        },
        timeoutSec);
}

} // namespace

// The engine tests build on this server; its behaviours are checked once here.
class TestTestHttpServer : public qv::test::HttpTestCase
{
    Q_OBJECT

    QString url(const QString &query, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        // The query is appended after a fixed "&", so a row with an empty query yields a URL
        // ending in a bare '&'.
        return server.url(QStringLiteral("/f.bin?size=1000&seed=3&") + query, host);
    }

private slots:
    void content()
    {
        // Any slice of the generated content is the same bytes as the whole at that offset.
        const QByteArray whole = TestHttpServer::content(9, 0, 4096);
        QCOMPARE(TestHttpServer::content(9, 1001, 77), whole.mid(1001, 77));
        // A different seed must give different bytes, or a version swap would go unnoticed.
        QVERIFY(TestHttpServer::content(10, 0, 4096) != whole);
        // sha256Hex takes size then seed, the reverse of content's seed-first order; here both
        // describe 4096 bytes of seed 9.
        QCOMPARE(TestHttpServer::sha256Hex(4096, 9),
            QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex());
    }

    // Each row: query, Range header, HEAD; then the expected libcurl result, status, one header
    // ("Name: value", empty for none) and the body as [offset, length) of the content (-1: not checked).
    void modes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("head");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        // The lambda only shortens QTest::newRow, and returning the reference lets the << chain
        // fill the columns.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("whole") << QString() << QByteArray() << false << 0 << 200
                     << QStringLiteral("Accept-Ranges: bytes") << 0 << 1000;
        row("range") << QString() << QByteArray("100-199") << false << 0 << 206
                     << QStringLiteral("Content-Range: bytes 100-199/1000") << 100 << 100;
        row("open range") << QString() << QByteArray("900-") << false << 0 << 206
                          << QStringLiteral("Content-Range: bytes 900-999/1000") << 900 << 100;
        row("range past the end") << QString() << QByteArray("2000-") << false << 0 << 416
                                  << QStringLiteral("Content-Range: bytes */1000") << -1 << -1;
        // ranges=ignore answers a ranged request with 200 and the whole body; ranges=none also
        // announces "Accept-Ranges: none".
        row("ranges ignored") << QStringLiteral("ranges=ignore") << QByteArray("100-199") << false << 0 << 200
                              << QStringLiteral("Content-Length: 1000") << 0 << 1000;
        row("no ranges") << QStringLiteral("ranges=none") << QByteArray("100-199") << false << 0 << 200
                         << QStringLiteral("Accept-Ranges: none") << 0 << 1000;
        // short=10 answers a 0-99 request with only 10 bytes and a Content-Range that admits it.
        row("short 206") << QStringLiteral("short=10") << QByteArray("0-99") << false << 0 << 206
                         << QStringLiteral("Content-Range: bytes 0-9/1000") << 0 << 10;
        row("HEAD refused") << QStringLiteral("head=405") << QByteArray() << true << 0 << 405 << QString()
                            << -1 << -1;
        row("chunked") << QStringLiteral("chunked=1") << QByteArray() << false << 0 << 200
                       << QStringLiteral("Transfer-Encoding: chunked") << 0 << 1000;
        // The headers announce 1000 bytes but only 100 are sent, so libcurl reports
        // CURLE_PARTIAL_FILE while the status stays 200.
        row("announced longer than sent")
            << QStringLiteral("truncate=100") << QByteArray() << false << int(CURLE_PARTIAL_FILE) << 200
            << QStringLiteral("Content-Length: 1000") << 0 << 100;
        // The connection drops after 100 bytes, so libcurl reports CURLE_RECV_ERROR even though
        // the status was already 200.
        row("reset") << QStringLiteral("reset=100") << QByteArray() << false << int(CURLE_RECV_ERROR) << 200
                     << QString() << -1 << -1;
        row("status") << QStringLiteral("status=503") << QByteArray() << false << 0 << 503 << QString() << -1
                      << -1;
        row("weak etag") << QStringLiteral("etag=weak") << QByteArray() << false << 0 << 200
                         << QStringLiteral("ETag: W/\"3-1000\"") << 0 << 1000;
        row("content disposition") << QStringLiteral("cd=attachment%3B%20filename%3D%22a%20b.bin%22")
                                   << QByteArray() << false << 0 << 200
                                   << QStringLiteral("Content-Disposition: attachment; filename=\"a b.bin\"")
                                   << 0 << 1000;
        row("web page") << QStringLiteral("type=html") << QByteArray() << false << 0 << 200
                        << QStringLiteral("Content-Type: text/html; charset=utf-8") << -1 << -1;
        // The 302 itself comes back, and its Location repeats the URL with the redirect count
        // lowered from 2 to 1.
        row("redirect") << QStringLiteral("redirect=2") << QByteArray() << false << 0 << 302
                        << QStringLiteral("Location: %1")
                               .arg(server.url(QStringLiteral("/f.bin?size=1000&seed=3&redirect=1")))
                        << -1 << -1;
        row("other host") << QStringLiteral("to=127.0.0.2") << QByteArray() << false << 0 << 302
                          << QStringLiteral("Location: %1")
                                 .arg(server.url(
                                     QStringLiteral("/f.bin?size=1000&seed=3"), QStringLiteral("127.0.0.2")))
                          << -1 << -1;
        row("any location") << QStringLiteral("location=ftp%3A%2F%2F127.0.0.1%2Fx") << QByteArray() << false
                            << 0 << 302 << QStringLiteral("Location: ftp://127.0.0.1/x") << -1 << -1;
        // lie=start answers a 100-199 request with bytes 0-99 and a Content-Range that says so.
        row("misplaced range") << QStringLiteral("lie=start") << QByteArray("100-199") << false << 0 << 206
                               << QStringLiteral("Content-Range: bytes 0-99/1000") << 0 << 100;
        // lie=nocr sends a 206 with no Content-Range, only a length of 100.
        row("range without Content-Range") << QStringLiteral("lie=nocr") << QByteArray("100-199") << false
                                           << 0 << 206 << QStringLiteral("Content-Length: 100") << 0 << 100;
        row("range answered past its end")
            << QStringLiteral("lie=long") << QByteArray("100-199") << false << 0 << 206
            << QStringLiteral("Content-Range: bytes 100-999/1000") << 100 << 900;
        // lie=unsolicited answers a request without a Range header with 206 and the second half of
        // the file.
        row("unsolicited 206") << QStringLiteral("lie=unsolicited") << QByteArray() << false << 0 << 206
                               << QStringLiteral("Content-Range: bytes 500-999/1000") << 500 << 500;
        // lie=other200 answers a range with 200 and the whole of a second version of size 3000, so
        // the body is not a slice of seed 3.
        row("another version for a range")
            << QStringLiteral("lie=other200&size2=3000") << QByteArray("100-199") << false << 0 << 200
            << QStringLiteral("ETag: \"4-3000\"") << -1 << -1;
    }
    void modes()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, range);
        QFETCH(bool, head);
        QFETCH(int, result);
        QFETCH(int, status);
        QFETCH(QString, header);
        QFETCH(int, offset);
        QFETCH(int, length);
        const qv::test::HttpResponse r = request(url(query), range, head);
        QCOMPARE(int(r.result), result);
        QCOMPARE(int(r.status), status);
        if (!header.isEmpty()) {
            // The expected header is split at its first colon, and its value starts two characters
            // later, after ": ".
            const int colon = header.indexOf(QLatin1Char(':'));
            QCOMPARE(QString::fromUtf8(r.header(header.left(colon).toUtf8())), header.mid(colon + 2));
        }
        // An offset of -1 skips the body check.
        if (offset >= 0)
            QCOMPARE(r.body, TestHttpServer::content(3, offset, length));
        // Exactly one logged request per row shows that no retry or redirect was followed.
        QCOMPARE(server.requests().size(), 1);
    }

    void expiringLinkAndChangingSource()
    {
        // fail=2 gives two 403 answers and then a 200. requestCount is keyed by the path with its
        // query.
        const QString expiring = url(QStringLiteral("status=403&fail=2"));
        QCOMPARE(request(expiring).status, 403L);
        QCOMPARE(request(expiring).status, 403L);
        QCOMPARE(request(expiring).status, 200L);
        QCOMPARE(server.requestCount(QByteArray("/f.bin?size=1000&seed=3&status=403&fail=2")), 3);

        // etag=changing makes each answer a new version, with a different validator and different
        // bytes.
        const qv::test::HttpResponse first = request(url(QStringLiteral("etag=changing")));
        const qv::test::HttpResponse second = request(url(QStringLiteral("etag=changing")));
        QVERIFY(first.header("ETag") != second.header("ETag"));
        QVERIFY(first.body != second.body);
    }

    void liesAndVersions()
    {
        // A limited lie is told once, then the truth.
        const QString once = url(QStringLiteral("lie=nocr&lies=1"));
        // lies=1: the first ranged answer omits Content-Range, and the second tells the truth.
        QVERIFY(request(once, "100-199").header("Content-Range").isEmpty());
        QCOMPARE(request(once, "100-199").header("Content-Range"), QByteArray("bytes 100-199/1000"));

        const QString other = url(QStringLiteral("lie=other200&size2=3000"));
        // The lie applies only to a ranged request, which gets the whole second version: seed 4,
        // 3000 bytes.
        QCOMPARE(request(other, "100-199").body, TestHttpServer::content(4, 0, 3000));
        QCOMPARE(request(other).body, TestHttpServer::content(3, 0, 1000)); // no range, no lie

        // Two versions take turns, each with its own size, content and validator.
        const QString alternating = url(QStringLiteral("alternate=1&size2=1500"));
        // alternate=1 swaps versions on each answer: first the 1000-byte seed-3 file, then the
        // 1500-byte seed-4 file.
        const qv::test::HttpResponse first = request(alternating, "0-");
        const qv::test::HttpResponse second = request(alternating, "0-");
        QCOMPARE(first.header("Content-Range"), QByteArray("bytes 0-999/1000"));
        QCOMPARE(second.header("Content-Range"), QByteArray("bytes 0-1499/1500"));
        QCOMPARE(second.body, TestHttpServer::content(4, 0, 1500));
        QVERIFY(first.header("ETag") != second.header("ETag"));
        const qv::test::HttpResponse none = request(url(QStringLiteral("alternate=1&etag=none")));
        // etag=none removes both validators, ETag and Last-Modified.
        QVERIFY(none.header("ETag").isEmpty() && none.header("Last-Modified").isEmpty());

        // HEAD and GET disagree about the size.
        const QString disagreeing = url(QStringLiteral("headsize=600"));
        // headsize=600: HEAD announces 600 bytes, while GET still sends 1000.
        QCOMPARE(request(disagreeing, QByteArray(), true).header("Content-Length"), QByteArray("600"));
        QCOMPARE(request(disagreeing).body.size(), 1000);
    }

    // Ranged requests beyond the allowed number at once get the whole file with 200.
    void concurrentRangeCap()
    {
        // At 2000 bytes per second the 1000-byte answer takes about half a second, long enough to
        // keep the one ranged slot busy.
        const QString capped = url(QStringLiteral("maxranged=1&rate=2000"));
        QThread *holder = QThread::create([&] { request(capped, "0-999"); });
        holder->start();
        // Waiting until the server has logged the holder's request ensures the slot is taken
        // before the next tries.
        QVERIFY(server.waitForRequests(1, 10000));
        const qv::test::HttpResponse refused = request(url(QStringLiteral("maxranged=1&rate=200000")), "0-9");
        // A different URL has its own count; the same URL is refused while the first is served.
        QCOMPARE(refused.status, 206L);
        const qv::test::HttpResponse sameUrl = request(capped, "0-9", true);
        QCOMPARE(sameUrl.status, 200L);
        // The holder must finish within 20 seconds before it is deleted.
        QVERIFY(holder->wait(20000));
        delete holder;
        // The server counts the first answer done just after its client has it all.
        // Each refused try is a whole slow answer, so a loaded machine needs several seconds.
        // Each try is asked once: asking again to report the result would race the server's
        // release of the slot the successful try just held.
        long status = 0;
        // qWaitFor retries for up to 30 seconds, and each pass makes one request.
        const bool served = QTest::qWaitFor(
            [&] {
                status = request(capped, "0-9", true).status;
                return status == 206L;
            },
            30000);
        QVERIFY(served);
        QCOMPARE(status, 206L);
    }

    void stallAndThrottle()
    {
        QElapsedTimer clock;
        clock.start();
        // stall=100 sends 100 bytes and then nothing, so the 1-second timeout ends the transfer
        // with only those bytes received.
        const qv::test::HttpResponse stalled
            = request(url(QStringLiteral("stall=100")), QByteArray(), false, 1);
        QCOMPARE(stalled.result, CURLE_OPERATION_TIMEDOUT);
        QCOMPARE(stalled.body, TestHttpServer::content(3, 0, 100));
        // Only the first answer of a URL allowed one stall stalls; the next is sent whole, and an
        // answer shorter than the stall point does not count.
        const QString once = url(QStringLiteral("stall=100&stalls=1"));
        // A 10-byte range ends before the stall point, so it leaves the one allowed stall unused.
        QCOMPARE(request(once, "0-9").body, TestHttpServer::content(3, 0, 10));
        QCOMPARE(request(once, QByteArray(), false, 1).result, CURLE_OPERATION_TIMEDOUT);
        QCOMPARE(request(once).body, TestHttpServer::content(3, 0, 1000));
        // 1000 bytes at 2000 B/s take about half a second; only "not instant" is checked.
        clock.restart();
        QCOMPARE(request(url(QStringLiteral("rate=2000"))).body, TestHttpServer::content(3, 0, 1000));
        // 300 ms leaves room below the expected half second while still ruling out an unthrottled
        // answer.
        QVERIFY(clock.elapsed() >= 300);
    }
};

QV_TEST_MAIN(TestTestHttpServer)
#include "tst_testhttpserver.moc"
