// The browser side of the local server: HTTP requests over raw loopback sockets, answered with
// exact bytes, and the pure helpers behind them.

#include "loopbackclient.h"
#include "testenv.h"

#include "browser/interceptserver.h"
#include "browser/localprotocol.h"
#include "platform/tcpowner.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>

#include <numeric>

using namespace qv::test;
using namespace qv::browser;

namespace {

// An extension origin the server accepts and reports through extensionDetected; the `store` event
// text in requests_data repeats the id after the scheme, so the two must be changed together.
const QByteArray kStore = "chrome-extension://hcpggpmebcbhljefnoalabhfbaekdipo";
const QByteArray kOk = "{\"ok\":true}";
const QByteArray kForbidden = "{\"error\":\"forbidden origin\"}";
// Sent with 400 for any method and path pair the server has no handler for, including a known path
// with the wrong method or with a query string.
const QByteArray kUnknown = "{\"error\":\"unknown route\"}";
// The expected ping reply, compared byte for byte; its version fields must match what initTestCase
// sets, and the build must match what requests() passes to setBuildNumber.
const QByteArray kPing
    = "{\"build\":\"2026110201\",\"status\":\"ok\",\"version\":\"1.3.4\",\"version_label\":\"1.3.4\"}";

// The expected response, written out here rather than by the server's own builder. `cors` is
// the CORS lines: "*" for any origin, "" for Vary alone, else the allowed origin with Vary.
QByteArray response(const QByteArray &status, const QByteArray &cors, const QByteArray &body)
{
    // The branch order matters: "*" is tested before emptiness, so the wildcard form never carries
    // Vary. For example, response("403 Forbidden", "*", kForbidden) gives only
    // "Access-Control-Allow-Origin: *", while cors "" gives only "Vary: Origin".
    QByteArray out = "HTTP/1.1 " + status + "\r\n";
    if (cors == "*")
        out += "Access-Control-Allow-Origin: *\r\n";
    else if (!cors.isEmpty())
        out += "Access-Control-Allow-Origin: " + cors + "\r\nVary: Origin\r\n";
    else
        out += "Vary: Origin\r\n";
    // Content-Length is taken from the body, so the 204 rows with an empty body expect 0.
    // Connection: close is why requests() waits for the socket to close instead of parsing a reply
    // length.
    return out
        + "Access-Control-Allow-Headers: Content-Type\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
          "Content-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// `head` is the method and path without the version. A null origin or body leaves that header out
// entirely, while an empty one sends it empty: "no origin" omits Origin, "empty origin" sends
// "Origin: " with nothing after it, and a body of "" sends Content-Length: 0.
QByteArray request(const QByteArray &head, const QByteArray &origin, const QByteArray &body = QByteArray(),
    const QByteArray &extra = QByteArray())
{
    // The Host port is fixed, though the server listens on a random port; the server only checks
    // that the host is loopback and the port is digits, as loopbackHostPort_data shows.
    QByteArray out = head + " HTTP/1.1\r\nHost: 127.0.0.1:17832\r\n";
    if (!origin.isNull())
        out += "Origin: " + origin + "\r\n";
    if (!body.isNull())
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
    // `extra` lands after the generated headers and before the blank line that ends them, and the
    // body follows that line.
    return out + extra + "\r\n" + body;
}

// Every signal of the server, in order, as one line of text each.
struct Recorder
{
    // One line per signal, appended as the lambdas run on emission, so the order matches the order
    // in which the server emitted.
    QStringList events;

    explicit Recorder(InterceptServer &server)
    {
        QObject::connect(&server, &InterceptServer::urlReceived,
            [this](const QString &url, const QString &name, qlonglong size, const QString &cookies,
                const QString &headers, const QString &type, const QString &audio) {
                // The seven fields are joined with '|' and size is in decimal. For example, "url
                // MAGNET:?xt=1|video|-1||||" means name "video", size -1, and empty cookies,
                // headers, type and audio.
                events.append(QStringLiteral("url %1|%2|%3|%4|%5|%6|%7")
                                  .arg(url, name, QString::number(size), cookies, headers, type, audio));
            });
        QObject::connect(
            &server, &InterceptServer::showRequested, [this] { events.append(QStringLiteral("show")); });
        QObject::connect(&server, &InterceptServer::clipRequested,
            [this](const QString &url) { events.append(QStringLiteral("clip ") + url); });
        // Arguments are joined with '|' into one line, so an argument containing '|' could not be
        // told apart in the event.
        QObject::connect(&server, &InterceptServer::argumentsReceived,
            [this](const QStringList &args) { events.append(QStringLiteral("args ") + args.join(u'|')); });
        // The id arrives without its scheme; kStore is logged as "extension
        // hcpggpmebcbhljefnoalabhfbaekdipo".
        QObject::connect(&server, &InterceptServer::extensionDetected,
            [this](const QString &id) { events.append(QStringLiteral("extension ") + id); });
    }
};

using Client = LoopbackClient;

// A POST /intercept of exactly `total` bytes, headers included.
QByteArray interceptOfSize(qsizetype total)
{
    // The ftp URL gets a 200 but no url event ("intercept of ftp" row), so the size-limit rows
    // expect only the extension event.
    const QByteArray head = "{\"url\":\"ftp://x/\",\"pad\":\"";
    const QByteArray tail = "\"}";
    // Padding is searched downward from total minus this bare size. Each pad byte adds one body
    // byte, but Content-Length can also lose a digit, so the size does not fall in steps of one.
    // The first candidate that is not too long is used.
    const qsizetype bare = request("POST /intercept", kStore, head + tail).size();
    for (qsizetype pad = total - bare; pad > 0; --pad) {
        const QByteArray body = head + QByteArray(pad, 'a') + tail;
        QByteArray whole = request("POST /intercept", kStore, body);
        if (whole.size() == total)
            return whole;
        // On overshooting downward, spaces are inserted before the header-ending blank line, which
        // pads the end of the Content-Length line. The server must therefore accept trailing
        // spaces after the length value.
        if (whole.size() < total)
            return whole.insert(whole.indexOf("\r\n\r\n"), QByteArray(total - whole.size(), ' '));
    }
    // This is reached only when total is no larger than the bare request, so no padding can fit.
    return {};
}

} // namespace

// The requests table drives a real InterceptServer over a loopback socket and compares the raw
// reply bytes and emitted signals. The other slots call the helpers directly.
class TestLocalHttp : public QObject
{
    Q_OBJECT
private slots:
    // The ping reply reports this application version, which kPing expects.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.3.4")); }

    void requests_data()
    {
        // Each element is written separately, and requests() waits for it to be buffered before
        // sending the next one.
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QByteArray>("expected"); // empty: closed without a byte
        // The Recorder lines in emission order; the extension event comes first whenever the
        // origin is a reported extension.
        QTest::addColumn<QStringList>("events");
        using Reads = QList<QByteArray>;
        using Events = QStringList;
        // The Recorder text for kStore.
        const QString store = QStringLiteral("extension hcpggpmebcbhljefnoalabhfbaekdipo");
        const QByteArray ping = "GET /ping";

        // Origins.
        QTest::newRow("store extension") << Reads { request(ping, kStore + "/") }
                                         << response("200 OK", kStore + "/", kPing) << Events { store };
        QTest::newRow("legacy extension, short scheme")
            << Reads { request(ping, "extension://bbpjiajlgplmdemijggneegmocabnbpj") }
            << response("200 OK", "extension://bbpjiajlgplmdemijggneegmocabnbpj", kPing)
            << Events { QStringLiteral("extension bbpjiajlgplmdemijggneegmocabnbpj") };
        // An unlisted id under the same scheme is refused. A present but refused origin gets Vary
        // alone, not the "*" form used when Origin is missing or empty.
        QTest::newRow("other extension id")
            << Reads { request(ping, "chrome-extension://abcdefghijklmnopabcdefghijklmnop") }
            << response("403 Forbidden", "", kForbidden) << Events {};
        // The literal string "null" counts as a present origin and is refused like any other
        // unknown one.
        QTest::newRow("null origin") << Reads { request(ping, "null") }
                                     << response("403 Forbidden", "", kForbidden) << Events {};
        QTest::newRow("no origin") << Reads { request(ping, QByteArray()) }
                                   << response("403 Forbidden", "*", kForbidden) << Events {};
        QTest::newRow("empty origin")
            << Reads { request(ping, "") } << response("403 Forbidden", "*", kForbidden) << Events {};
        // The host matches without regard to case, a port is allowed, and the echoed origin keeps
        // the capitals as sent.
        QTest::newRow("localhost in capitals with a port")
            << Reads { request(ping, "http://LOCALHOST:8080") }
            << response("200 OK", "http://LOCALHOST:8080", kPing) << Events {};
        QTest::newRow("loopback https") << Reads { request(ping, "https://127.0.0.1") }
                                        << response("200 OK", "https://127.0.0.1", kPing) << Events {};
        QTest::newRow("ipv6 loopback") << Reads { request(ping, "http://[::1]:17832") }
                                       << response("200 OK", "http://[::1]:17832", kPing) << Events {};
        // Six port digits are refused here, while isLoopbackHostPort alone accepts five digits
        // with no range check.
        QTest::newRow("six-digit port") << Reads { request(ping, "http://localhost:123456") }
                                        << response("403 Forbidden", "", kForbidden) << Events {};
        // Anything after host and port, even a single "/", makes the origin untrusted.
        QTest::newRow("trailing slash") << Reads { request(ping, "http://localhost:8080/") }
                                        << response("403 Forbidden", "", kForbidden) << Events {};
        QTest::newRow("other web site") << Reads { request(ping, "https://example.com") }
                                        << response("403 Forbidden", "", kForbidden) << Events {};
        QTest::newRow("file scheme") << Reads { request(ping, "file://") }
                                     << response("403 Forbidden", "", kForbidden) << Events {};
        // Any id under this scheme is allowed and echoed, but unlike the Chrome-style origins no
        // extension event fires.
        QTest::newRow("firefox") << Reads { request(ping, "moz-extension://1234-abcd") }
                                 << response("200 OK", "moz-extension://1234-abcd", kPing) << Events {};
        QTest::newRow("safari") << Reads { request(ping, "safari-web-extension://x") }
                                << response("200 OK", "safari-web-extension://x", kPing) << Events {};
        // The origin is still trusted, but because it holds a control byte the reply echoes "null"
        // instead of the raw value.
        QTest::newRow("control byte in a trusted origin is not echoed")
            << Reads { request(ping, "moz-extension://a\x01z") } << response("200 OK", "null", kPing)
            << Events {};
        // Surrounding spaces are trimmed before both the check and the echo.
        QTest::newRow("origin trimmed") << Reads { request(ping, "   moz-extension://a   ") }
                                        << response("200 OK", "moz-extension://a", kPing) << Events {};

        // Host header.
        const auto withHost = [](const QByteArray &host) {
            // The origin is a trusted one, so the Host value alone decides each of these rows.
            return QByteArray(
                "GET /ping HTTP/1.1\r\nHost: " + host + "\r\nOrigin: moz-extension://a\r\n\r\n");
        };
        QTest::newRow("host localhost:17832") << Reads { withHost("localhost:17832") }
                                              << response("200 OK", "moz-extension://a", kPing) << Events {};
        QTest::newRow("host [::1]:17832") << Reads { withHost("[::1]:17832") }
                                          << response("200 OK", "moz-extension://a", kPing) << Events {};
        // Spaces around the host are trimmed before the loopback check.
        QTest::newRow("host with spaces") << Reads { withHost("  127.0.0.1  ") }
                                          << response("200 OK", "moz-extension://a", kPing) << Events {};
        // A trusted origin does not help when the Host names another machine.
        QTest::newRow("host of another machine") << Reads { withHost("evil.example:17832") }
                                                 << response("403 Forbidden", "", kForbidden) << Events {};
        QTest::newRow("host with a colon and no digits")
            << Reads { withHost("localhost:") } << response("403 Forbidden", "", kForbidden) << Events {};
        // No extension event fires here, so the Host is rejected before the origin is reported.
        QTest::newRow("foreign host with the store extension")
            << Reads { "GET /ping HTTP/1.1\r\nHost: 10.0.0.1\r\nOrigin: " + kStore + "\r\n\r\n" }
            << response("403 Forbidden", "", kForbidden) << Events {};

        // Routes.
        QTest::newRow("options from anyone") << Reads { request("OPTIONS /anything", QByteArray()) }
                                             << response("204 No Content", "*", "") << Events {};
        // The preflight echoes the trusted origin with an empty 204 body and still reports the
        // extension.
        QTest::newRow("options from the store extension")
            << Reads { request("OPTIONS /intercept", kStore) } << response("204 No Content", kStore, "")
            << Events { store };
        // /ping answers POST as well as GET.
        QTest::newRow("post ping") << Reads { request("POST /ping", kStore, "{}") }
                                   << response("200 OK", kStore, kPing) << Events { store };
        // Paths are matched as whole strings, so a query makes the route unknown.
        QTest::newRow("ping with a query")
            << Reads { request("GET /ping?x=1", kStore) } << response("400 Bad Request", kStore, kUnknown)
            << Events { store };
        // A known path with the wrong method gets 400 with the unknown-route body.
        QTest::newRow("get of a post route")
            << Reads { request("GET /intercept", kStore) } << response("400 Bad Request", kStore, kUnknown)
            << Events { store };
        QTest::newRow("post show") << Reads { request("POST /show", kStore, "{}") }
                                   << response("400 Bad Request", kStore, kUnknown) << Events { store };
        // An untrusted origin on an unknown route gets 400, not 403, so the route is looked up
        // before the origin is judged.
        QTest::newRow("unknown route, untrusted") << Reads { request("DELETE /x", "https://example.com") }
                                                  << response("400 Bad Request", "", kUnknown) << Events {};
        // Nothing is attached to the server, so the state reads closed.
        QTest::newRow("playlist state") << Reads { request("GET /playlist_state", kStore) }
                                        << response("200 OK", kStore, "{\"open\":false}") << Events { store };
        QTest::newRow("playlist state, untrusted") << Reads { request("GET /playlist_state", "null") }
                                                   << response("403 Forbidden", "", kForbidden) << Events {};
        // The show signal fires after the extension event.
        QTest::newRow("show") << Reads { request("GET /show", kStore) } << response("200 OK", kStore, kOk)
                              << Events { store, QStringLiteral("show") };
        // With no Origin a trusted route still refuses, using the wildcard CORS form.
        QTest::newRow("show, untrusted") << Reads { request("GET /show", QByteArray()) }
                                         << response("403 Forbidden", "*", kForbidden) << Events {};

        // Bodies.
        QTest::newRow("intercept")
            << Reads { request("POST /intercept", kStore,
                   "{\"url\":\"https://h/f.zip\",\"filename\":\"  .mp4\",\"title\":\"a/b\",\"size\":12.9,"
                   "\"cookies\":\"c=1\",\"headers\":{\"Referer\":\"r\"},\"pageUrl\":\"\",\"referer\":\"https:"
                   "//p/\","
                   "\"mediaType\":\"video\",\"audioUrl\":\"https://h/a\"}") }
            << response("200 OK", kStore, kOk)
            << Events { store,
                   QStringLiteral(
                       "url "
                       "https://h/f.zip|a_b.mp4|12|c=1|{\"Referer\":\"r\",\"__qv_page_url\":\"https://p/\"}"
                       "|video|https://h/a") };
        // An untrusted intercept gets 403 and emits no url signal.
        QTest::newRow("intercept, untrusted")
            << Reads { request("POST /intercept", "null", "{\"url\":\"https://h/\"}") }
            << response("403 Forbidden", "", kForbidden) << Events {};
        // ftp is acknowledged with 200 but yields no url signal.
        QTest::newRow("intercept of ftp")
            << Reads { request("POST /intercept", kStore, "{\"url\":\"ftp://h/f\"}") }
            << response("200 OK", kStore, kOk) << Events { store };
        // The magnet scheme is matched without regard to case and passed through unchanged, with
        // default name "video" and size -1.
        QTest::newRow("intercept of a magnet in capitals")
            << Reads { request("POST /intercept", kStore, "{\"url\":\"MAGNET:?xt=1\"}") }
            << response("200 OK", kStore, kOk)
            << Events { store, QStringLiteral("url MAGNET:?xt=1|video|-1||||") };
        // Without Content-Length the body after the headers is not read, so the request counts as
        // having no body.
        QTest::newRow("intercept without content length")
            << Reads { "POST /intercept HTTP/1.1\r\nOrigin: " + kStore + "\r\n\r\n{\"url\":\"https://h/\"}" }
            << response("400 Bad Request", kStore, "{\"error\":\"empty post body\"}") << Events { store };
        // "[]" parses without error but is not an object, so details carries the parser's no-error
        // text.
        QTest::newRow("intercept of an array")
            << Reads { request("POST /intercept", kStore, "[]") }
            << response(
                   "400 Bad Request", kStore, "{\"error\":\"bad json\",\"details\":\"no error occurred\"}")
            << Events { store };
        // Here details carries the parser's own error text.
        QTest::newRow("intercept of bad json")
            << Reads { request("POST /intercept", kStore, "{\"url\":") }
            << response(
                   "400 Bad Request", kStore, "{\"error\":\"bad json\",\"details\":\"unterminated object\"}")
            << Events { store };
        // clip emits show before clip, and the URL is passed through with its spaces intact.
        QTest::newRow("clip") << Reads { request("POST /clip", kStore, "{\"url\":\" https://v/w \"}") }
                              << response("200 OK", kStore, kOk)
                              << Events { store, QStringLiteral("show"),
                                     QStringLiteral("clip  https://v/w ") };
        // A file URL is acknowledged with 200 but emits neither show nor clip.
        QTest::newRow("clip of a file url")
            << Reads { request("POST /clip", kStore, "{\"url\":\"file:///x\"}") }
            << response("200 OK", kStore, kOk) << Events { store };
        // clip reports bad JSON without a details field, unlike intercept.
        QTest::newRow("clip of bad json")
            << Reads { request("POST /clip", kStore, "nope") }
            << response("400 Bad Request", kStore, "{\"error\":\"bad json\"}") << Events { store };
        // An explicit Content-Length of 0 is treated the same as a missing body.
        QTest::newRow("clip, empty body")
            << Reads { request("POST /clip", kStore, "") }
            << response("400 Bad Request", kStore, "{\"error\":\"empty post body\"}") << Events { store };
        // /extract wraps every error, including the origin refusal, in the success:false form.
        QTest::newRow("extract, untrusted")
            << Reads { request("POST /extract", "https://example.com", "{}") }
            << response("403 Forbidden", "", "{\"success\":false,\"error\":\"forbidden origin\"}")
            << Events {};
        QTest::newRow("extract, empty body")
            << Reads { request("POST /extract", kStore, "") }
            << response("400 Bad Request", kStore, "{\"success\":false,\"error\":\"empty post body\"}")
            << Events { store };
        // "1" is valid JSON but not an object, so it is reported as bad JSON.
        QTest::newRow("extract, bad json")
            << Reads { request("POST /extract", kStore, "1") }
            << response("400 Bad Request", kStore, "{\"success\":false,\"error\":\"bad json\"}")
            << Events { store };
        // With no extractor attached the request still gets 200, reporting the failure inside the
        // body.
        QTest::newRow("extract without an extractor")
            << Reads { request("POST /extract", kStore, "{\"url\":\"https://www.youtube.com/watch?v=x\"}") }
            << response("200 OK", kStore, "{\"success\":false,\"error\":\"extractor not found.\"}")
            << Events { store };

        // Framing.
        const QByteArray show = request("GET /show", kStore);
        // The headers are cut mid-line into four pieces, so the server must keep reading until the
        // blank line ends them.
        QTest::newRow("headers over several reads")
            << Reads { show.left(2), show.mid(2, 20), show.mid(22, show.size() - 24), show.right(2) }
            << response("200 OK", kStore, kOk) << Events { store, QStringLiteral("show") };
        const QByteArray post = request("POST /clip", kStore, "{\"url\":\"https://v/\"}");
        // The last 10 bytes of the body arrive in two further reads after the headers are
        // complete.
        QTest::newRow("body over several reads")
            << Reads { post.left(post.size() - 10), post.mid(post.size() - 10, 4), post.right(6) }
            << response("200 OK", kStore, kOk)
            << Events { store, QStringLiteral("show"), QStringLiteral("clip https://v/") };
        // Only the first request is answered: bytes past its Content-Length, including a whole
        // second request, are dropped when the connection closes.
        QTest::newRow("bytes beyond the body and a second request are ignored")
            << Reads { post + "trailing" + show, show } << response("200 OK", kStore, kOk)
            << Events { store, QStringLiteral("show"), QStringLiteral("clip https://v/") };
        // A declared length over the limit closes the connection with no reply, before the body
        // arrives.
        QTest::newRow("content length above the limit") << Reads {
            "POST /intercept HTTP/1.1\r\nOrigin: " + kStore + "\r\nContent-Length: 4194305\r\n\r\n{"
        } << QByteArray() << Events {};
        QTest::newRow("negative content length")
            << Reads { "POST /intercept HTTP/1.1\r\nOrigin: " + kStore + "\r\nContent-Length: -1\r\n\r\n{}" }
            << QByteArray() << Events {};
        // The method must be upper-case letters; otherwise the connection closes without a byte.
        QTest::newRow("lower-case method is not http")
            << Reads { "get /ping HTTP/1.1\r\n\r\n" } << QByteArray() << Events {};
        // Sixteen letters pass, as the exact-limit row shows through its method; seventeen are
        // rejected.
        QTest::newRow("method of 17 capitals is not http")
            << Reads { "ABCDEFGHIJKLMNOPQ /ping HTTP/1.1\r\n\r\n" } << QByteArray() << Events {};
        // The limit counts the whole request, headers included, and a request of exactly that size
        // is answered.
        QTest::newRow("request of exactly the limit")
            << Reads { interceptOfSize(InterceptServer::MaxBufferBytes) } << response("200 OK", kStore, kOk)
            << Events { store };
        // One byte more closes the connection silently and emits nothing.
        QTest::newRow("one byte more")
            << Reads { interceptOfSize(InterceptServer::MaxBufferBytes + 1) } << QByteArray() << Events {};
    }

    void requests()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, events);
        // A fresh server per row, so connection and buffer counts start at zero.
        InterceptServer server;
        server.setBuildNumber(QStringLiteral("2026110201"));
        Recorder recorder(server);
        // Port 0 lets the system pick a free port, which the client then reads back.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client client(server.serverPort());
        QVERIFY(client.connected());
        // Waiting until the server has taken the connection makes the later bufferedBytes checks
        // refer to it.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, 5000);
        for (qsizetype i = 0; i < reads.size(); ++i) {
            client.send(reads.at(i));
            // Each piece but the last arrives as a read of its own, unless the request is complete.
            const qsizetype sent = std::accumulate(reads.cbegin(), reads.cbegin() + i + 1, qsizetype(0),
                [](qsizetype n, const QByteArray &r) { return n + r.size(); });
            // Before the next piece, wait until the server holds every byte sent so far, so that
            // piece arrives as its own read. For example, after the first two bytes of the show
            // request, bufferedBytes() must reach 2. A reply already received also ends the wait,
            // as in the trailing-bytes row.
            if (i + 1 < reads.size())
                QTRY_VERIFY_WITH_TIMEOUT(server.bufferedBytes() == sent || !client.received.isEmpty(), 20000);
        }
        // The server closes after each reply, and the rows with an empty expectation close without
        // writing anything.
        QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 20000);
        QCOMPARE(client.received, expected);
        QCOMPARE(recorder.events, events);
        // After closing, the server must have dropped the connection and every buffered byte.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
        QCOMPARE(server.bufferedBytes(), qsizetype(0));
    }

    // The pure rules, for values the socket table above does not reach.
    void loopbackHostPort_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << QByteArray("localhost") << true;
        // Only digits are checked after the colon, so an out-of-range port still passes.
        QTest::newRow("five digits, no range check") << QByteArray("127.0.0.1:99999") << true;
        QTest::newRow("ipv6 without port") << QByteArray("[::1]") << true;
        QTest::newRow("ipv6 unclosed") << QByteArray("[::1") << false;
        QTest::newRow("ipv6 other") << QByteArray("[::2]:80") << false;
        QTest::newRow("letters in the port") << QByteArray("localhost:8o") << false;
        QTest::newRow("other loopback address") << QByteArray("127.0.0.2") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }

    void loopbackHostPort()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackHostPort(text), loopback);
    }

    void downloadRequest_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<qlonglong>("size");
        // With nothing given, the name falls back to "video" and the size to -1.
        QTest::newRow("nothing") << QByteArray("{}") << QStringLiteral("video") << QString() << qlonglong(-1);
        // A filename with a base name is kept as given, and the title is ignored.
        QTest::newRow("name with a base name") << QByteArray("{\"filename\":\"x.tar.gz\",\"title\":\"t\"}")
                                               << QStringLiteral("x.tar.gz") << QString() << qlonglong(-1);
        QTest::newRow("title made safe")
            << QByteArray("{\"filename\":\".webm\",\"title\":\" a\\\\b:c*d?e\\\"f<g>h|i \"}")
            << QStringLiteral("a_b_c_d_e_f_g_h_i.webm") << QString() << qlonglong(-1);
        // The request's quality replaces the one in headers, and pageUrl wins over referer for
        // __qv_page_url.
        QTest::newRow("quality and page, header replaced")
            << QByteArray("{\"headers\":{\"__qv_quality\":\"x\"},\"pageUrl\":\"p\",\"referer\":\"r\","
                          "\"quality\":\"720p\"}")
            << QStringLiteral("video")
            << QStringLiteral("{\"__qv_page_url\":\"p\",\"__qv_quality\":\"720p\"}") << qlonglong(-1);
        // The size is truncated toward zero, so -2.7 gives -2.
        QTest::newRow("negative size truncated")
            << QByteArray("{\"size\":-2.7}") << QStringLiteral("video") << QString() << qlonglong(-2);
        // Sizes beyond the qlonglong range clamp to its maximum.
        QTest::newRow("huge size clamped") << QByteArray("{\"size\":1e300}") << QStringLiteral("video")
                                           << QString() << std::numeric_limits<qlonglong>::max();
        // A size given as text is ignored, leaving -1.
        QTest::newRow("size as text")
            << QByteArray("{\"size\":\"5\"}") << QStringLiteral("video") << QString() << qlonglong(-1);
    }

    void downloadRequest()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, filename);
        QFETCH(QString, headers);
        QFETCH(qlonglong, size);
        const DownloadRequest decoded = decodeDownloadRequest(QJsonDocument::fromJson(json).object());
        QCOMPARE(decoded.filename, filename);
        QCOMPARE(decoded.headersJson, headers);
        QCOMPARE(decoded.sizeHint, size);
    }

    // Error texts go through the JSON writer: quotes, backslashes and control bytes stay inside
    // their string.
    void errorBodiesAreEscaped()
    {
        const QByteArray body = jsonObjectBytes({ { QLatin1String("error"), QStringLiteral("bad json") },
            { QLatin1String("details"), QStringLiteral("a\"b\\c\n\x01") } });
        QCOMPARE(body, QByteArray("{\"error\":\"bad json\",\"details\":\"a\\\"b\\\\c\\n\\u0001\"}"));
        const QJsonObject back = QJsonDocument::fromJson(body).object();
        // Parsing the bytes back yields the original text, so nothing leaked out of the string.
        QCOMPARE(back.value(QLatin1String("details")).toString(), QStringLiteral("a\"b\\c\n\x01"));
    }

    // The owner of a peer's socket is read from the kernel's TCP tables, IPv4 and IPv6.
    void socketOwnerFromTable()
    {
        // Rows follow the kernel's /proc/net/tcp layout: local endpoint, remote endpoint, state,
        // and a uid column further on. Row 0 has a zero remote endpoint; rows 1 and 2 are the two
        // ends of one connection with different uids.
        const QByteArray v4 = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   "
                              "uid  timeout inode\n"
                              "   0: 0100007F:45A8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                              "1000        0 1 1\n"
                              "   1: 0100007F:C350 0100007F:45A8 01 00000000:00000000 00:00000000 00000000  "
                              "1001        0 2 1\n"
                              "   2: 0100007F:45A8 0100007F:C350 01 00000000:00000000 00:00000000 00000000  "
                              "1000        0 3 1\n";
        // The address is stored as 16 bytes via toIPv6Address, which turns an IPv4 address into
        // its IPv4-mapped IPv6 form. That is why the same endpoints also match the v6 table below.
        const auto endpoint = [](const char *address, quint16 port) {
            qv::platform::TcpEndpoint e;
            const Q_IPV6ADDR bytes = QHostAddress(QString::fromLatin1(address)).toIPv6Address();
            for (int i = 0; i < 16; ++i)
                e.address[size_t(i)] = bytes[i];
            e.port = port;
            return e;
        };
        const auto peer = endpoint("127.0.0.1", 0xC350);
        const auto ours = endpoint("127.0.0.1", 0x45A8);
        // The first argument is matched against a row's local column and the second against its
        // remote column. Swapping them, as on the next line, picks the other end of the connection
        // and its uid.
        QCOMPARE(qv::platform::tcpSocketOwnerIn(v4, peer, ours), std::optional<uint>(1001));
        QCOMPARE(qv::platform::tcpSocketOwnerIn(v4, ours, peer), std::optional<uint>(1000));
        // No row pairs these endpoints, so no owner is returned.
        QCOMPARE(qv::platform::tcpSocketOwnerIn(v4, endpoint("127.0.0.1", 1), ours), std::optional<uint>());
        const QByteArray v6
            = "  sl  local_address                         remote_address                        st tx_queue "
              "rx_queue tr tm->when retrnsmt   uid\n"
              "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:45A8 01 "
              "00000000:00000000 00:00000000 00000000  4242        0 9 1\n";
        // The IPv6 table holds the connection in IPv4-mapped form and is matched with the same
        // endpoints.
        QCOMPARE(qv::platform::tcpSocketOwnerIn(v6, peer, ours), std::optional<uint>(4242));
        // Malformed text yields no owner instead of a partial match.
        QCOMPARE(qv::platform::tcpSocketOwnerIn("garbage\n1: zz:zz", peer, ours), std::optional<uint>());
    }
};

QV_TEST_MAIN(TestLocalHttp)
#include "tst_localhttp.moc"
