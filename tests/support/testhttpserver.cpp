/*
 * Serves HTTP/1.1 on two loopback listeners that share one port. An acceptor thread polls both
 * listeners and gives each accepted socket its own Connection with its own thread. That thread
 * reads request heads, turns each into a TestHttpRequest and passes it to handleRequest.
 * handleRequest logs the request, builds Options from the query and picks one answer: a redirect,
 * a status, an HTML page, or the body (generated, or a registered file's bytes). sendBody then
 * streams that body with the chosen throttling, cuts and lies. The log, the per-URL counters, the
 * connection list and the registered files are shared across threads under m_mutex. stop() sets
 * m_stopping and joins the acceptor first, then joins every connection thread.
 */
#include "testhttpserver.h"

#include <QFile>
#include <QUrlQuery>

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {

namespace {

// Every poll and sleep lasts at most this long, so each loop re-checks m_stopping and stop() is
// not held up for more than about one slice.
constexpr int kPollSliceMs = 100;
// Largest body piece generated and sent in one step; also the size of each thread's send buffer in
// sendBody.
constexpr qint64 kChunk = 256 * 1024;
// If the buffered head grows past this many bytes without its blank line, readRequestHead gives up
// and the connection ends.
constexpr qint64 kMaxHead = 64 * 1024;
// Indexes match m_listen, so a connection accepted on listener i records kHosts[i] as its
// localHost.
const char *const kHosts[2] = { "127.0.0.1", "127.0.0.2" };

// Scrambles all 64 bits: it adds a constant, then does two rounds of xor-shift and multiply, then
// a final xor-shift. As a result, neighbouring inputs give unrelated outputs.
quint64 mix64(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The 8 content bytes at word position `index` for this seed. The seed is multiplied before the
// index is added, so seed S+1 is not just seed S's sequence shifted by one word.
quint64 contentWord(quint64 seed, quint64 index)
{
    return mix64(seed * 0xD6E8FEB86659FD93ull + index);
}

// Only the words after the status code. Any code not listed goes out with the generic word
// "Status".
QByteArray reasonPhrase(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a resource of `size` bytes; `last` is clamped to the
// end. Returns false when the header is not a single byte range (then the whole body is served).
bool parseRange(const QByteArray &value, qint64 size, qint64 *first, qint64 *last)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes=") || v.contains(','))
        return false;
    // Worked cases for size 1000: "bytes=-100" gives 900..999, "bytes=500-" gives 500..999,
    // "bytes=200-5000" is clamped to 200..999, and "bytes=10-5" is refused.
    const QByteArray spec = v.mid(6);
    const int dash = spec.indexOf('-');
    if (dash < 0)
        return false;
    bool okA = true;
    bool okB = true;
    const QByteArray a = spec.left(dash).trimmed();
    const QByteArray b = spec.mid(dash + 1).trimmed();
    // A suffix longer than the resource starts at 0; for example, size 1000 with "bytes=-5000"
    // gives 0..999.
    if (a.isEmpty()) { // suffix range
        const qint64 n = b.toLongLong(&okB);
        if (!okB || n <= 0)
            return false;
        *first = qMax<qint64>(0, size - n);
        *last = size - 1;
        return true;
    }
    *first = a.toLongLong(&okA);
    *last = b.isEmpty() ? size - 1 : b.toLongLong(&okB);
    // A start at or past the end still passes here. The caller checks first >= size and answers
    // 416.
    if (!okA || !okB || *first < 0 || (!b.isEmpty() && *last < *first))
        return false;
    *last = qMin(*last, size - 1);
    return true;
}

} // namespace

int openLoopbackListener(const char *host, quint16 port, quint16 *boundPort)
{
    // The listener is non-blocking, so if a client vanishes between poll and accept4, the accept
    // fails instead of hanging the acceptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    socklen_t len = sizeof addr;
    // getsockname reads back the port the kernel chose when `port` was 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 128) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

// m_connections owns each Connection, and its thread gets a raw pointer. The pointer stays valid
// because reapFinished destroys a Connection only after joining its thread. The serving thread
// sets `done` last, after closing the fd.
struct TestHttpServer::Connection
{
    int fd = -1;
    QByteArray localHost;
    // Bytes received after a request head (for example a pipelined next request) wait here for the
    // next readRequestHead.
    QByteArray pending; // bytes read past the current request head
    std::thread thread;
    std::atomic<bool> done { false };
};

// Each field keeps its default (-1 or 0 means off) unless the query holds a parseable value for
// it.
struct TestHttpServer::Options
{
    qint64 size = 1048576;
    quint64 seed = 1;
    QByteArray ranges = "honor";
    int maxRanged = -1;
    qint64 shortLength = -1;
    bool head405 = false;
    bool chunked = false;
    qint64 truncateAfter = -1;
    qint64 resetAfter = -1;
    qint64 stallAfter = -1;
    int stalls = -1;
    qint64 rate = 0;
    int status = 0;
    int failFirst = -1;
    QByteArray etag;
    QByteArray disposition;
    bool html = false;
    int redirect = 0;
    QByteArray to;
    QByteArray location;
    QByteArray lie;
    int lies = -1;
    bool alternate = false;
    qint64 size2 = -1;
    qint64 headSize = -1;
    std::shared_ptr<const QByteArray> body; // a registered file's bytes (setFile)

    explicit Options(const QUrlQuery &q)
    {
        // A missing key or a non-integer value keeps the fallback; for example, "size=abc" leaves
        // 1048576. text() returns empty for an absent key, so an empty etag, cd, lie and so on
        // means off.
        const auto num = [&q](const char *key, qint64 fallback) {
            const QString k = QString::fromLatin1(key);
            if (!q.hasQueryItem(k))
                return fallback;
            bool ok = false;
            const qint64 v = q.queryItemValue(k).toLongLong(&ok);
            return ok ? v : fallback;
        };
        const auto text = [&q](const char *key) {
            return q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toUtf8();
        };
        size = num("size", size);
        seed = quint64(num("seed", qint64(seed)));
        if (q.hasQueryItem(QStringLiteral("ranges")))
            ranges = text("ranges");
        maxRanged = int(num("maxranged", maxRanged));
        shortLength = num("short", shortLength);
        // Only the exact value 405 turns this on; head=404 does nothing.
        head405 = num("head", 0) == 405;
        chunked = num("chunked", 0) == 1;
        truncateAfter = num("truncate", truncateAfter);
        resetAfter = num("reset", resetAfter);
        stallAfter = num("stall", stallAfter);
        stalls = int(num("stalls", stalls));
        rate = num("rate", rate);
        status = int(num("status", 0));
        failFirst = int(num("fail", failFirst));
        etag = text("etag");
        disposition = text("cd");
        html = text("type") == "html";
        redirect = int(num("redirect", 0));
        to = text("to");
        location = text("location");
        lie = text("lie");
        lies = int(num("lies", lies));
        alternate = num("alternate", 0) == 1;
        // This default uses the size already read from the query, so size=100 gives size2 = 65636.
        size2 = num("size2", size + 65536);
        headSize = num("headsize", headSize);
    }

    // Bytes of the body sent before the connection is cut, reset or stalled; -1 for none.
    qint64 cutAfter(qint64 bodyLength) const
    {
        qint64 cut = -1;
        for (qint64 v : { truncateAfter, resetAfter, stallAfter }) {
            if (v >= 0 && v < bodyLength && (cut < 0 || v < cut))
                cut = v;
        }
        return cut;
    }
};

QByteArray TestHttpRequest::header(const QByteArray &name) const
{
    // Linear scan in arrival order, so the first of several same-named headers wins.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool TestHttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer()
{
    // Stopping here means no acceptor or connection thread outlives the object whose members they
    // use.
    stop();
}

bool TestHttpServer::start(quint16 port)
{
    // An ephemeral port of the first address may be taken on the second; try a few.
    for (int attempt = 0; attempt < 20 && m_listen[0] < 0; ++attempt) {
        quint16 bound = 0;
        // If a fixed port cannot be bound on the first address, start fails at once without
        // retrying.
        const int first = openLoopbackListener(kHosts[0], port, &bound);
        if (first < 0)
            return false;
        quint16 same = 0;
        // The second address is asked for exactly the port the first one got, so both hosts share
        // one port number.
        const int second = openLoopbackListener(kHosts[1], bound, &same);
        if (second < 0) {
            ::close(first);
            // With a fixed port, a retry would ask for the same port again, so the failure is
            // final.
            if (port != 0)
                return false;
            continue;
        }
        m_listen[0] = first;
        m_listen[1] = second;
        m_port = bound;
    }
    if (m_listen[0] < 0)
        return false;
    // Cleared here so that a server restarted after stop() serves again.
    m_stopping = false;
    // The acceptor starts only after both listeners and m_port are set, so it never sees a
    // half-initialised pair.
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void TestHttpServer::stop()
{
    // If the server was never started or is already stopped, this returns at once, so the
    // destructor's call after an explicit stop() does nothing more.
    if (!m_acceptor.joinable())
        return;
    // The flag makes the acceptor and every connection thread leave within about one poll slice.
    // The listeners are closed only after the acceptor is joined, so it never polls a closed
    // descriptor.
    m_stopping = true;
    m_acceptor.join();
    for (int &fd : m_listen) {
        ::close(fd);
        fd = -1;
    }
    // all=true takes and joins every connection thread, finished or not. Each one exits on
    // m_stopping.
    reapFinished(true);
}

QString TestHttpServer::url(const QString &pathAndQuery, const QString &host) const
{
    return QStringLiteral("http://%1:%2%3").arg(host).arg(m_port).arg(pathAndQuery);
}

QList<TestHttpRequest> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

qint64 TestHttpServer::rangedBytesRequested() const
{
    qint64 asked = 0;
    // Works on the snapshot returned by requests(), so the mutex is not held while it parses. For
    // example, "bytes=100-199" adds 100.
    for (const TestHttpRequest &r : requests()) {
        if (r.method == "HEAD")
            continue;
        if (r.method != "GET" || !r.header("Range").startsWith("bytes="))
            return -1;
        const QList<QByteArray> range = r.header("Range").mid(6).split('-');
        asked += range.value(1).toLongLong() - range.value(0).toLongLong() + 1;
    }
    return asked;
}

int TestHttpServer::requestCount(const QByteArray &target) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keyed by the full target including its query, so "/f?size=1" and "/f?size=2" are counted
    // separately.
    const auto it = m_counts.find(target);
    return it == m_counts.end() ? 0 : it->second;
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_log.size() >= count)
                return true;
        }
        // Polls every 5 ms and holds the mutex only for the size check, so serving threads can
        // keep logging in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void TestHttpServer::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the log and the counts are cleared. The per-URL lie, stall and in-flight range counters
    // remain, so lies=N and stalls=K budgets carry across clearLog.
    m_log.clear();
    m_counts.clear();
}

void TestHttpServer::setRequestObserver(std::function<void(const TestHttpRequest &)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // handleRequest copies the observer under this same mutex before calling it, so replacing it
    // does not disturb a call already running.
    m_observer = std::move(observer);
}

// Byte i is byte (i % 8) of word i / 8, taken least significant first. Example: offset 13, length
// 5 takes 3 bytes from word 1 (skip 5), then 2 bytes from word 2. Any slice therefore equals the
// same bytes of the whole resource, however requests split it.
void TestHttpServer::fillContent(char *out, quint64 seed, qint64 offset, qint64 length)
{
    qint64 pos = offset;
    const qint64 end = offset + length;
    while (pos < end) {
        const quint64 word = contentWord(seed, quint64(pos) / 8);
        const int skip = int(pos % 8);
        const int take = int(qMin<qint64>(8 - skip, end - pos));
        for (int i = 0; i < take; ++i)
            *out++ = char((word >> (8 * (skip + i))) & 0xFF);
        pos += take;
    }
}

QByteArray TestHttpServer::content(quint64 seed, qint64 offset, qint64 length)
{
    // Left uninitialised because fillContent writes every one of the `length` bytes.
    QByteArray out(length, Qt::Uninitialized);
    fillContent(out.data(), seed, offset, length);
    return out;
}

namespace {

// Feeds blocks from `next` (which returns the bytes it wrote, 0 at the end, -1 on error) to SHA-256.
QByteArray sha256HexOf(const std::function<qint64(char *, qint64)> &next)
{
    // The digest context is freed on every return, including the early return on a read error.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    // One 4 MiB block is reused for each call of `next`. The loop ends when `next` returns 0, and
    // a negative return yields an empty hash instead of a partial one.
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = next(block.data(), block.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    // QByteArray::toHex gives lowercase hex digits.
    return QByteArray(reinterpret_cast<const char *>(digest), int(len)).toHex();
}

} // namespace

QByteArray TestHttpServer::sha256Hex(qint64 size, quint64 seed)
{
    qint64 pos = 0;
    // Generates the resource block by block, so hashing even a very large size needs only the 4
    // MiB buffer. The call made once pos reaches size returns 0 and ends the loop.
    return sha256HexOf([&](char *out, qint64 capacity) {
        const qint64 n = qMin(capacity, size - pos);
        fillContent(out, seed, pos, n);
        pos += n;
        return n;
    });
}

QByteArray TestHttpServer::fileSha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // QFile::read returns -1 on error, which makes the result empty.
    return sha256HexOf([&file](char *out, qint64 capacity) { return file.read(out, capacity); });
}

void TestHttpServer::acceptLoop()
{
    while (!m_stopping) {
        // One poll covers both listeners, so neither address starves the other.
        pollfd fds[2] = { { m_listen[0], POLLIN, 0 }, { m_listen[1], POLLIN, 0 } };
        if (::poll(fds, 2, kPollSliceMs) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // An accept that fails (for example, the client already gone) is skipped.
                const int fd = ::accept4(m_listen[i], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                auto conn = std::make_unique<Connection>();
                conn->fd = fd;
                conn->localHost = kHosts[i];
                Connection *raw = conn.get();
                // The thread member is assigned while the mutex is held. reapFinished takes
                // Connections only under that mutex, so it never sees one whose thread is not yet
                // stored, even if `done` is already set.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_connections.push_back(std::move(conn));
                raw->thread = std::thread([this, raw] { serveConnection(raw); });
            }
        }
        // Runs after every poll, at most about every 100 ms, so threads of closed connections are
        // joined while the server keeps running.
        reapFinished(false);
    }
}

void TestHttpServer::reapFinished(bool all)
{
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joins happen outside the mutex because a thread being joined may still need m_mutex in
    // handleRequest.
    for (auto &conn : finished) {
        if (conn->thread.joinable())
            conn->thread.join();
    }
}

// Keep-alive loop: serves requests until the client closes, a head is malformed or too large, or
// handleRequest asks to close. Only here is the fd closed and `done` set.
void TestHttpServer::serveConnection(Connection *conn)
{
    QByteArray head;
    while (!m_stopping && readRequestHead(conn, head)) {
        const QList<QByteArray> lines = head.split('\n');
        // The request line is split on single spaces, as in "GET /f?x=1 HTTP/1.1". Fewer than
        // three parts ends the connection.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 3)
            break;
        TestHttpRequest request;
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
        request.localHost = conn->localHost;
        // Header lines are split on '\n' and trimmed, which also drops '\r'. A line with no colon,
        // or one that starts with a colon, is skipped.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        if (!handleRequest(conn, request))
            break;
    }
    ::close(conn->fd);
    conn->done = true;
}

bool TestHttpServer::readRequestHead(Connection *conn, QByteArray &head)
{
    char buf[16384];
    while (!m_stopping) {
        // pending is checked before any read, so a request already received along with the
        // previous one is served without waiting on the socket.
        const int end = conn->pending.indexOf("\r\n\r\n");
        if (end >= 0) {
            head = conn->pending.left(end);
            // Drops the head and its 4-byte blank-line terminator, keeping whatever follows for
            // the next request.
            conn->pending.remove(0, end + 4);
            return true;
        }
        if (conn->pending.size() > kMaxHead)
            return false;
        pollfd pfd { conn->fd, POLLIN, 0 };
        // A time-out or a poll error just loops again, which re-checks m_stopping.
        if (::poll(&pfd, 1, kPollSliceMs) <= 0)
            continue;
        const ssize_t n = ::recv(conn->fd, buf, sizeof buf, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        conn->pending.append(buf, int(n));
    }
    return false;
}

// Decides in a fixed order: location, redirect/to, status, head=405, type=html, then the file
// itself. Returns true only when the connection should stay open for another request.
bool TestHttpServer::handleRequest(Connection *conn, const TestHttpRequest &request)
{
    int count = 0;
    std::function<void(const TestHttpRequest &)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.append(request);
        // count is this request's 1-based number for its target. It is taken under the same lock
        // as the log entry, so concurrent requests get distinct numbers. fail, etag=changing and
        // alternate all depend on it.
        count = ++m_counts[request.target];
        observer = m_observer;
    }
    if (observer)
        observer(request);

    const int q = request.target.indexOf('?');
    const QByteArray path = q < 0 ? request.target : request.target.left(q);
    QUrlQuery query(q < 0 ? QString() : QString::fromLatin1(request.target.mid(q + 1)));
    Options opt(query);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto file = m_files.find(path);
        if (file != m_files.end()) {
            // A registered file replaces the generated content and its size. The match uses the
            // path alone, so the query still selects the behaviour.
            opt.body = file->second;
            opt.size = opt.body->size();
        }
    }
    const bool isHead = request.method == "HEAD";
    const bool clientCloses = request.header("Connection").toLower() == "close";

    QByteArray headers;
    const auto addHeader = [&headers](const QByteArray &name, const QByteArray &value) {
        headers += name + ": " + value + "\r\n";
    };
    const auto sendHead = [&](int code, bool keepAlive) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasonPhrase(code) + "\r\n";
        out += headers;
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        return sendAll(conn->fd, out.constData(), out.size());
    };
    const auto sendSmall = [&](int code, const QByteArray &type, const QByteArray &body) {
        addHeader("Content-Type", type);
        addHeader("Content-Length", QByteArray::number(body.size()));
        // Content-Length is sent even for HEAD, while the body is skipped. The result is false
        // when the client asked to close, which ends the loop.
        if (!sendHead(code, !clientCloses))
            return false;
        return (isHead || sendAll(conn->fd, body.constData(), body.size())) && !clientCloses;
    };

    // Checked first, so location=L wins over status, redirect and every other parameter.
    if (!opt.location.isEmpty()) {
        addHeader("Location", opt.location);
        return sendSmall(302, "text/plain", QByteArray());
    }
    // Example: "/f?redirect=2&size=10" answers Location "/f?size=10&redirect=1" on the same host,
    // the next hop drops redirect, and the third request is served. `to` is handled only once
    // redirect is gone.
    if (opt.redirect > 0 || !opt.to.isEmpty()) {
        QByteArray host = conn->localHost;
        if (opt.redirect > 0) {
            query.removeAllQueryItems(QStringLiteral("redirect"));
            if (opt.redirect > 1)
                query.addQueryItem(QStringLiteral("redirect"), QString::number(opt.redirect - 1));
        } else {
            host = opt.to;
            query.removeAllQueryItems(QStringLiteral("to"));
        }
        // The same port works on the other address because start bound both on one port.
        QByteArray location = "http://" + host + ':' + QByteArray::number(m_port) + path;
        const QByteArray rest = query.query(QUrl::FullyEncoded).toLatin1();
        if (!rest.isEmpty())
            location += '?' + rest;
        addHeader("Location", location);
        return sendSmall(302, "text/plain", QByteArray());
    }
    // Example: fail=2 with status=503 gives 503 to requests 1 and 2 of that URL and serves the
    // third. Without fail (-1), every request gets the status.
    if (opt.status > 0 && (opt.failFirst < 0 || count <= opt.failFirst)) {
        if (opt.status == 416)
            addHeader("Content-Range", "bytes */" + QByteArray::number(opt.size));
        return sendSmall(opt.status, "text/plain", "status " + QByteArray::number(opt.status) + '\n');
    }
    if (isHead && opt.head405)
        return sendSmall(405, "text/plain", "no HEAD here\n");
    if (opt.html) {
        return sendSmall(200, "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><title>Sign in</title></head>"
            "<body><p>This is a web page, not the file.</p></body></html>\n");
    }

    // The version this answer is about.
    quint64 seed = opt.seed;
    qint64 size = opt.size;
    // With alternate=1, requests 1, 3, 5 get seed S and `size`, while requests 2, 4 get seed S+1
    // and size2.
    if (opt.alternate && count % 2 == 0) {
        seed += 1;
        size = opt.size2;
    }
    // Set before the ETag is built, so a HEAD's ETag names the headsize version.
    if (isHead && opt.headSize > 0)
        size = opt.headSize;
    // The strong ETag is "seed-size"; for example, seed 1 and size 1048576 give "1-1048576" in
    // quotes.
    const auto etagOf
        = [](quint64 s, qint64 n) { return '"' + QByteArray::number(s) + '-' + QByteArray::number(n) + '"'; };
    QByteArray etag = etagOf(seed, size);
    if (opt.etag == "changing") {
        // Request 3 gets seed+2 and ETag "v3", so every request of the URL sees a different body.
        seed += quint64(count - 1);
        etag = "\"v" + QByteArray::number(count) + '"';
    } else if (opt.etag == "weak") {
        etag = "W/" + etag;
    } else if (opt.etag == "none") {
        etag.clear();
    }

    qint64 first = 0;
    qint64 last = size - 1;
    bool ranged = false;
    bool countedRanged = false;
    // If-Range: the range only applies to the version the client names (strong ETag or date).
    static const QByteArray kLastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
    const QByteArray ifRange = request.header("If-Range");
    // A weak ETag never matches. The date matches only while the version is stable (not changing,
    // not none). A mismatch skips the range, so the whole body goes out with 200.
    const bool versionMatches = ifRange.isEmpty() || (ifRange == etag && !etag.startsWith("W/"))
        || (ifRange == kLastModified && opt.etag != "changing" && opt.etag != "none");
    if (opt.ranges == "honor" && request.hasHeader("Range") && versionMatches) {
        qint64 a = 0;
        qint64 b = 0;
        if (parseRange(request.header("Range"), size, &a, &b)) {
            // Example: size 1000 with "bytes=1000-" gets 416.
            if (a >= size) {
                addHeader("Content-Range", "bytes */" + QByteArray::number(size));
                return sendSmall(416, "text/plain", "range not satisfiable\n");
            }
            ranged = true;
            // Slots are counted per target. When all are taken, `ranged` turns false and the whole
            // body goes with 200 although the range parsed. countedRanged makes sure this
            // request's slot is released exactly once.
            if (opt.maxRanged >= 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                int &inFlight = m_rangedInFlight[request.target];
                ranged = inFlight < opt.maxRanged;
                if (ranged) {
                    ++inFlight;
                    countedRanged = true;
                }
            }
            if (ranged) {
                first = a;
                last = b;
                // Example: a request for 0-999 with short=100 is answered 0-99, and Content-Range
                // says 0-99.
                if (opt.shortLength > 0)
                    last = qMin(last, first + opt.shortLength - 1);
            }
        }
    }

    // Lies, each told only where it applies and only as often as allowed.
    const auto tellLie = [&](const char *kind, bool applies) {
        // The budget is counted per target and grows only when a lie is actually told, so lies=1
        // makes just the first applicable answer lie.
        if (opt.lie != kind || !applies || isHead)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        int &told = m_liesTold[request.target];
        if (opt.lies >= 0 && told >= opt.lies)
            return false;
        ++told;
        return true;
    };
    int code = ranged ? 206 : 200;
    bool contentRange = ranged;
    // Example lie=start with range 500-599: the answer carries bytes 0-99 with "bytes 0-99/size".
    // lie=nocr sends the same bytes without Content-Range. With lie=nocr the first tellLie returns
    // false, so the second one runs.
    if (tellLie("start", ranged && first > 0) || tellLie("nocr", ranged && first > 0)) {
        last -= first;
        first = 0;
        contentRange = opt.lie != "nocr";
    } else if (tellLie("long", ranged && last < size - 1)) {
        // Example: 0-999 of a 1 MiB file becomes 0-5095, capped at the last byte.
        last = qMin(size - 1, last + 4096);
    } else if (tellLie("unsolicited", !request.hasHeader("Range") && size > 1)) {
        code = 206;
        contentRange = true;
        // Example: size 1500 gives 750-1499; from 2000 bytes up the answer starts at 1000. `last`
        // stays at size - 1.
        first = qMin<qint64>(1000, size / 2);
    } else if (tellLie("other200", request.hasHeader("Range"))) {
        code = 200;
        contentRange = false;
        // Switches to the other version even for a registered file. There sendBody pads the bytes
        // past the file's end with zeros.
        seed = opt.seed + 1;
        size = opt.size2;
        etag = opt.etag == "none" ? QByteArray() : etagOf(seed, size);
        first = 0;
        last = size - 1;
    }
    const qint64 length = last - first + 1;
    // Only as many answers of this URL stall as allowed; the later ones are sent whole.
    if (opt.stalls >= 0 && opt.stallAfter >= 0 && opt.cutAfter(length) == opt.stallAfter && !isHead) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int &stalled = m_stalled[request.target];
        if (stalled >= opt.stalls)
            opt.stallAfter = -1;
        else
            ++stalled;
    }

    addHeader("Content-Type", "application/octet-stream");
    addHeader("Accept-Ranges", opt.ranges == "none" ? "none" : "bytes");
    if (!etag.isEmpty()) {
        addHeader("ETag", etag);
        // Last-Modified goes out only together with an ETag, so etag=none sends neither. This
        // matches the If-Range rule that ignores the date in that case.
        addHeader("Last-Modified", kLastModified);
    }
    if (!opt.disposition.isEmpty())
        addHeader("Content-Disposition", opt.disposition);
    if (opt.chunked)
        addHeader("Transfer-Encoding", "chunked");
    else
        addHeader("Content-Length", QByteArray::number(length));
    if (contentRange) {
        addHeader("Content-Range",
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                + QByteArray::number(size));
    }
    // Any planned cut forces Connection: close, since sendBody ends the connection after the cut.
    const bool keepAlive = !clientCloses && opt.cutAfter(length) < 0;
    // A ranged answer stops counting against maxranged as its last bytes leave: by the time the
    // client has them all, a new ranged request is welcome, as on a server that frees its slot
    // when the response is complete.
    const auto releaseRangedSlot = [&] {
        if (!countedRanged)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_rangedInFlight[request.target];
        countedRanged = false;
    };
    bool ok = sendHead(code, keepAlive);
    if (ok && !isHead)
        ok = sendBody(conn, seed, first, length, opt, releaseRangedSlot);
    // Releases the slot on the paths where sendBody never reached its last piece (HEAD, send
    // failures, cuts). After an earlier release, countedRanged makes this a no-op.
    releaseRangedSlot();
    return ok && keepAlive;
}

void TestHttpServer::setFile(const QByteArray &path, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier bytes for that path. An answer already being sent keeps its own
    // shared_ptr to the old bytes.
    m_files[path] = std::make_shared<const QByteArray>(bytes);
}

bool TestHttpServer::sendBody(Connection *conn, quint64 seed, qint64 from, qint64 length, const Options &opt,
    const std::function<void()> &beforeLastChunk)
{
    // Each connection thread allocates its own 256 KiB buffer once and reuses it for every
    // request.
    thread_local std::vector<char> buffer = std::vector<char>(size_t(kChunk));
    const qint64 cut = opt.cutAfter(length);
    // With a cut, only the first `cut` bytes go out although the headers announced `length`.
    const qint64 toSend = cut >= 0 ? cut : length;
    const auto started = std::chrono::steady_clock::now();
    qint64 sent = 0;
    while (sent < toSend) {
        qint64 n = qMin(kChunk, toSend - sent);
        if (opt.rate > 0) {
            // Pieces are at most rate/20 bytes, and at least 1. Each piece waits until
            // sent*1000/rate ms after the start. Example: rate=10000 gives 500-byte pieces, and
            // the piece at sent=5000 is due at 500 ms.
            n = qMin(n, qMax<qint64>(1, opt.rate / 20));
            // Each chunk leaves when the bytes before it have had their time.
            const auto due = started + std::chrono::milliseconds(sent * 1000 / opt.rate);
            while (!m_stopping && std::chrono::steady_clock::now() < due) {
                // Sleeps in slices of at most 100 ms so that stop() can interrupt a slow body.
                std::this_thread::sleep_until(
                    qMin(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollSliceMs)));
            }
            if (m_stopping)
                return false;
        }
        if (opt.body) {
            // Bytes past the registered file (a lie about another version) read as zero.
            const qint64 at = from + sent;
            // Example: a 100-byte file with at=80 and n=50 copies 20 bytes and zeros 30. Past the
            // end, have is 0 and the copy source is clamped to the end.
            const qint64 have = qBound<qint64>(0, opt.body->size() - at, n);
            std::memcpy(
                buffer.data(), opt.body->constData() + qMin<qint64>(at, opt.body->size()), size_t(have));
            std::memset(buffer.data() + have, 0, size_t(n - have));
        } else
            fillContent(buffer.data(), seed, from + sent, n);
        // The slot is released just before the final piece is written, so a client holding every
        // byte finds the slot free.
        if (sent + n == toSend && beforeLastChunk)
            beforeLastChunk();
        if (opt.chunked) {
            // The chunk-size line is in hex; for example, 262144 bytes give "40000".
            const QByteArray size = QByteArray::number(n, 16) + "\r\n";
            if (!sendAll(conn->fd, size.constData(), size.size()))
                return false;
        }
        if (!sendAll(conn->fd, buffer.data(), n) || (opt.chunked && !sendAll(conn->fd, "\r\n", 2)))
            return false;
        sent += n;
    }
    if (cut >= 0) {
        if (cut == opt.resetAfter) {
            // SO_LINGER with a zero timeout makes the later close() send RST instead of a normal
            // FIN.
            const linger hard { 1, 0 }; // close with RST
            ::setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else if (cut == opt.stallAfter) {
            // The stall drains and discards input until the client closes or the server stops, so
            // the client sees an open but silent connection. After a plain truncate nothing
            // happens here: the false return leads to an ordinary close.
            char sink[4096];
            while (!m_stopping) {
                pollfd pfd { conn->fd, POLLIN, 0 };
                if (::poll(&pfd, 1, kPollSliceMs) > 0) {
                    const ssize_t n = ::recv(conn->fd, sink, sizeof sink, 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                        break;
                }
            }
        }
        return false;
    }
    // The zero-length chunk ends a chunked body.
    return !opt.chunked || sendAll(conn->fd, "0\r\n\r\n", 5);
}

bool TestHttpServer::sendAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        if (m_stopping)
            return false;
        // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE in the
        // test program.
        const ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // On a full non-blocking socket (EAGAIN) or a zero-byte send, it waits up to 100 ms for
        // writability and retries, checking m_stopping each turn.
        pollfd pfd { fd, POLLOUT, 0 };
        ::poll(&pfd, 1, kPollSliceMs);
    }
    return true;
}

} // namespace qv::test
