#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::test {

// A listening TCP socket (non-blocking, close-on-exec) on `host`:`port` (0: ephemeral); the bound
// port goes to `boundPort`. -1 when it cannot be opened.
int openLoopbackListener(const char *host, quint16 port, quint16 *boundPort);

// One request as the server received it.
struct TestHttpRequest
{
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QByteArray localHost; // the loopback address the request arrived on ("127.0.0.1" or "127.0.0.2")
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent

    // The value of the first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// A loopback HTTP/1.1 server for the engine tests, listening on 127.0.0.1 and 127.0.0.2 on one
// ephemeral port (the second address is a different host for libcurl, so cross-host redirects
// can be tested). Every connection is served by its own thread, so a test that blocks in libcurl
// never starves it.
//
// Any path serves a generated file: byte i of a file with seed S is a fixed function of (S, i)
// (see fillContent), produced on the fly, so a 256 MiB resource costs no memory; sha256() gives
// the expected hash. The query of each URL selects the behaviour; every parameter is optional:
//
//   size=N        body size in bytes (default 1048576)
//   seed=S        content seed (default 1)
//   ranges=M      honor (default): "bytes=a-b" and "bytes=a-" get 206 with Content-Range;
//                 ignore: always 200 with the whole body (still announces Accept-Ranges: bytes);
//                 none: always 200 and "Accept-Ranges: none"
//   maxranged=K   at most K ranged requests of this URL are answered 206 at once; more get 200
//                 (a 206 frees its place as its last bytes are sent)
//   short=N       a 206 answer carries at most N bytes (its Content-Range says so)
//   head=405      HEAD is answered 405
//   chunked=1     no Content-Length: chunked transfer encoding
//   truncate=N    announce the full Content-Length, send N body bytes, then close
//   reset=N       send N body bytes, then reset the connection (RST)
//   stall=N       send N body bytes, then nothing more until the client leaves or the server stops
//   stalls=K      with stall=N: only the first K answers of this URL that would stall do; later
//                 ones are sent whole
//   rate=B        throttle the body to B bytes per second
//   status=C      answer status C (401, 403, 404, 410, 416, 500, 503, ...) with a short text body
//   fail=N        with status=C: only the first N requests of this URL get C, later ones are served
//   etag=changing each request of this URL gets a new ETag and a different body (seed + request number)
//   etag=weak     a weak ETag (W/"...") with Last-Modified; by default a strong ETag with Last-Modified
//   cd=V          "Content-Disposition: V" (V percent-decoded)
//   type=html     a small text/html page instead of the file
//   redirect=N    N hops of 302 to the same URL with redirect=N-1, then the answer
//   to=H          after the hops, one 302 to the same URL (without "to") on host H, e.g. 127.0.0.2
//   location=L    a 302 whose Location is exactly L (percent-decoded), whatever L is
//   etag=none     neither ETag nor Last-Modified
//
// A lying or changing server (the client must notice; see tst_engine_integrity):
//   lie=start     a range at a start above 0 is answered 206 with the same number of bytes from the
//                 file's beginning, and a Content-Range that says so ("bytes 0-...")
//   lie=nocr      the same bytes from the beginning, with 206 but no Content-Range at all
//   lie=long      a range is answered with up to 4096 bytes more than asked, its Content-Range saying so
//   lie=unsolicited  a GET without Range is answered 206 with "bytes 1000-..." (from the middle
//                 when the file is smaller) and those bytes
//   lie=other200  a ranged request is answered 200 with the whole other version (below)
//   lies=N        only the first N answers a lie applies to are lies (per URL); later ones are honest
//   alternate=1   every second request (the 2nd, 4th, ...) is about the other version: content
//                 seed S+1, size size2, and its own ETag
//   size2=N       the other version's size (default: size + 65536)
//   headsize=N    HEAD announces N bytes (and that version's ETag) while GETs serve `size`
//
// If-Range is honoured: a range is served only when If-Range is absent or names the current
// version (the strong ETag or the Last-Modified date); otherwise the whole file comes with 200.
// A range beyond the end gets 416 with "Content-Range: bytes */size". Requests are logged with
// their headers and counted per URL (path and query as sent).
class TestHttpServer
{
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    // Binds both loopback addresses on `port` (0: an ephemeral port free on both) and starts serving.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }

    // "http://<host>:<port>" followed by pathAndQuery (which starts with "/").
    QString url(const QString &pathAndQuery, const QString &host = QStringLiteral("127.0.0.1")) const;

    QList<TestHttpRequest> requests() const;
    // Bytes the logged GETs asked for, summed over their ranges; -1 when one of them was not
    // ranged (a whole-file request). HEAD requests are not counted.
    qint64 rangedBytesRequested() const;
    int requestCount(const QByteArray &target) const;
    // Waits until at least `count` requests were logged; false on time-out.
    bool waitForRequests(int count, int timeoutMs) const;
    void clearLog();
    // The path `path` (without query) serves `bytes` instead of a generated file, with every
    // behaviour above except the other version; its size is theirs ("size" is ignored).
    void setFile(const QByteArray &path, const QByteArray &bytes);

    // Called on the serving thread for every request as it is logged (the standalone tool prints them).
    void setRequestObserver(std::function<void(const TestHttpRequest &)> observer);

    static void fillContent(char *out, quint64 seed, qint64 offset, qint64 length);
    static QByteArray content(quint64 seed, qint64 offset, qint64 length);
    // Hex SHA-256 of the whole resource of that size and seed, and of a file (empty when unreadable).
    static QByteArray sha256Hex(qint64 size, quint64 seed);
    static QByteArray fileSha256Hex(const QString &path);

private:
    struct Connection;
    struct Options;

    void acceptLoop();
    void serveConnection(Connection *conn);
    bool handleRequest(Connection *conn, const TestHttpRequest &request);
    bool sendBody(Connection *conn, quint64 seed, qint64 from, qint64 length, const Options &opt,
        const std::function<void()> &beforeLastChunk = {});
    bool sendAll(int fd, const char *data, qint64 length);
    bool readRequestHead(Connection *conn, QByteArray &head);
    void reapFinished(bool all);

    int m_listen[2] = { -1, -1 };
    quint16 m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;

    mutable std::mutex m_mutex; // guards everything below
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<TestHttpRequest> m_log;
    std::map<QByteArray, int> m_counts;
    std::map<QByteArray, int> m_rangedInFlight;
    std::map<QByteArray, int> m_liesTold;
    std::map<QByteArray, int> m_stalled;
    std::function<void(const TestHttpRequest &)> m_observer;
    std::map<QByteArray, std::shared_ptr<const QByteArray>> m_files;
};

} // namespace qv::test
