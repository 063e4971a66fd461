// Fuzzes the local server with random and mutated HTTP requests, JSON lines and
// native-messaging frames, and reports whether it survived with its sockets and memory back
// where they were.
//
//   fuzz_local_server [--requests N] [--threads T] [--seed S] [--port P [--pid PID]]
//
// Without --port it starts its own server (this program with --serve, a bare local server on a
// free loopback port) and measures that process. With --port it sends at a server already
// running there (such as the program started with QV_LOCAL_PORT), measuring the process PID when
// given. Figures go to standard output.

#include "browser/interceptserver.h"
#include "browser/nativebridge.h"
#include "browser/nativehost.h"
#include "platform/memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- the server side -------------------------------------------------------------------------

int serve()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the fuzzer
    // QCoreApplication keeps references to argc and argv, so both live on this stack frame for the
    // whole exec(); the server gets a one-entry argument list of its own, without --serve.
    int argc = 1;
    char name[] = "fuzz_local_server";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3.4"));
    NativeHost host;
    // Port 0 leaves the choice of a free port to the host. If the start fails, the process ends
    // with 1 before writing a port, and the parent's waitForReadyRead then reports that the server
    // did not start.
    if (!host.start(0))
        return 1;
    // The program gives free heap back on a maintenance timer; so does this server, so that
    // memory still held after a run is memory in use, not the allocator's reserve.
    QTimer trim;
    // The 2000 ms period is shorter than the fuzzer's 2500 ms pauses before it reads memory, so at
    // least one trim has run before each of those readings.
    QObject::connect(&trim, &QTimer::timeout, [] { qv::platform::trimHeap(); });
    trim.start(2000);
    // The port is the only line on standard output, and the parent reads it with readLine. The
    // flush matters because stdout is a pipe here and would otherwise stay buffered while the
    // parent waits.
    std::printf("%u\n", unsigned(host.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// --- figures of the measured process ---------------------------------------------------------

qint64 residentKiB(qint64 pid)
{
    // The kernel writes the line as, for example, "VmRSS:     5120 kB". mid(6) drops the label,
    // and the first space-separated field, 5120, is the figure in KiB. The result is -1 when the
    // process is gone or the line is missing.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int openSockets(qint64 pid)
{
    // Each entry under fd is a symbolic link; sockets read as "socket:[inode]". readlink does not
    // add a terminator, hence the zeroed buffer and the one byte kept back.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    int sockets = 0;
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[128] = {};
        const QByteArray path = fds.filePath(name).toLocal8Bit();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0
            && std::strncmp(target, "socket:", 7) == 0)
            ++sockets;
    }
    return sockets;
}

// Running, and not a zombie waiting for its parent.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The command name in stat sits in parentheses and may itself contain ')', so the last one is
    // searched for. The state letter is two bytes after it: in "42 (fuzz) S 1", close is 9 and
    // close+2 holds 'S'. Z means zombie and X means dead.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// --- the client side -------------------------------------------------------------------------

int connectTo(quint16 port)
{
    // This is a blocking connect to 127.0.0.1. On either failure the socket is closed and -1
    // returned, and callers count that as a refused connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send on a connection the server has already reset into an error
        // return instead of SIGPIPE ending the fuzzer. On the first error the rest of the bytes
        // are dropped.
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0)
            return;
        done += size_t(put);
    }
}

// Reads until the server closes or `waitMs` passes; the bytes received.
std::string readReply(int fd, int waitMs)
{
    std::string reply;
    char chunk[4096];
    QElapsedTimer clock;
    clock.start();
    // Each poll waits only for the time still left, so the whole read stays near waitMs. A
    // timeout, a poll error, end of stream or a recv error all end it with whatever has arrived.
    while (clock.elapsed() < waitMs) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, int(waitMs - clock.elapsed())) <= 0)
            break;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        reply.append(chunk, size_t(got));
    }
    return reply;
}

// One exchange of a whole request: true when the server answered with a status line.
bool exchange(quint16 port, const std::string &request, int waitMs, std::string *reply = nullptr)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    sendAll(fd, request);
    const std::string answer = readReply(fd, waitMs);
    ::close(fd);
    if (reply)
        *reply = answer;
    // rfind with position 0 can only match at the start, so this is a prefix test.
    return answer.rfind("HTTP/1.1 ", 0) == 0;
}

// These are Origin header values: extension origins of several schemes, loopback origins in odd
// case and with a port above 65535, a web origin, and opaque and empty values.
const char *const kOrigins[] = { "chrome-extension://hcpggpmebcbhljefnoalabhfbaekdipo",
    "extension://bbpjiajlgplmdemijggneegmocabnbpj", "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
    "moz-extension://x", "safari-web-extension://y", "http://localhost:8080", "http://LOCALHOST:123456",
    "https://example.com", "null", "", "file://" };
// The routes include an unknown method, a lowercase method and a path with a query string.
const char *const kRoutes[]
    = { "GET /ping", "POST /ping", "GET /playlist_state", "GET /show", "POST /intercept", "POST /clip",
          "POST /extract", "OPTIONS /x", "GET /ping?x", "POST /show", "DELETE /", "get /ping" };
// The bodies range from well-formed requests to an array, truncated JSON and an empty body.
const char *const kBodies[]
    = { "{\"url\":\"https://h/f.zip\",\"filename\":\"f.zip\",\"size\":12}", "{\"url\":\"magnet:?xt=1\"}",
          "{\"url\":\"ftp://h/\"}", "[]", "{", "", "{\"url\":\"https://www.youtube.com/watch?v=x\"}",
          "{\"url\":\" https://v/ \",\"title\":\"a/b\",\"headers\":{\"Referer\":\"r\"},\"pageUrl\":\"p\"}" };
// The line payloads are shared by the JSON-lines requests and by native-messaging frames.
const char *const kLines[] = { "{\"cmd\":\"show\"}", "{\"cmd\":\"args\",\"args\":[\"--tray\",\"x\"]}",
    "{\"url\":\"https://h/f\",\"origin\":\"chrome-extension://abc/\"}", "{}", "[1]", "not json",
    "{\"cmd\":\"args\"}" };

// Each client thread owns one Fuzzer, so a thread's choices of requests, pieces, waits and closes
// follow from its seed alone.
struct Fuzzer
{
    std::mt19937_64 random;

    explicit Fuzzer(quint64 seed)
        : random(seed)
    {
    }

    // Returning 0 for n == 0 lets callers pass the size of an empty string.
    size_t below(size_t n) { return n == 0 ? 0 : size_t(random() % n); }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

    std::string httpRequest()
    {
        std::string body = pick(kBodies);
        std::string out = std::string(pick(kRoutes)) + " HTTP/1.1\r\n";
        // A quarter of requests have no Host line. Of the rest, one in five names a foreign host.
        if (below(4) != 0)
            out += std::string("Host: ") + (below(5) == 0 ? "evil.example" : "127.0.0.1:17832") + "\r\n";
        if (below(5) != 0)
            out += std::string("Origin: ") + pick(kOrigins) + "\r\n";
        // One in six requests has no length. One in six has a random length from -100 to
        // 8,999,899. The rest carry the true body length.
        switch (below(6)) {
        case 0:
            break; // no length
        case 1:
            out += "Content-Length: " + std::to_string(qint64(random() % 9000000) - 100) + "\r\n";
            break;
        default:
            out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        // The empty line ends the header block; the body follows unframed.
        return out + "\r\n" + body;
    }

    std::string jsonLines()
    {
        std::string out;
        // Each request has one to five lines, and one line in eight ends in CRLF instead of LF.
        const size_t count = 1 + below(5);
        for (size_t i = 0; i < count; ++i)
            out += std::string(pick(kLines)) + (below(8) == 0 ? "\r\n" : "\n");
        return out;
    }

    std::string frame()
    {
        // The 4-byte length is copied in this machine's byte order. One frame in six gets a random
        // length, which almost never matches its body.
        const std::string body = below(2) ? std::string(pick(kLines)) : std::string(pick(kBodies));
        quint32 length = quint32(body.size());
        if (below(6) == 0)
            length = quint32(random());
        return std::string(reinterpret_cast<const char *>(&length), 4) + body;
    }

    std::string randomBytes()
    {
        std::string out(below(512), '\0');
        for (char &c : out)
            c = char(random());
        return out;
    }

    // Zero to three rounds run, so a quarter of calls return the input unchanged. Each round makes
    // one edit: flip a bit, insert a byte, erase up to 8 bytes (erase stops at the end), truncate,
    // duplicate up to 63 bytes in place, insert a line break, or insert a run of '[' or 'a' of 1
    // to 70,000 bytes or exactly 200,000.
    std::string mutate(std::string s)
    {
        const size_t rounds = below(4);
        for (size_t r = 0; r < rounds; ++r) {
            switch (below(7)) {
            case 0:
                if (!s.empty())
                    s[below(s.size())] ^= char(1u << below(8));
                break;
            case 1:
                s.insert(below(s.size() + 1), 1, char(random()));
                break;
            case 2:
                if (!s.empty())
                    s.erase(below(s.size()), 1 + below(8));
                break;
            case 3:
                s.resize(below(s.size() + 1));
                break;
            case 4: {
                const size_t at = below(s.size() + 1);
                s.insert(at, s.substr(at, below(64)));
                break;
            }
            case 5:
                s.insert(below(s.size() + 1), below(2) ? "\r\n" : "\n");
                break;
            default:
                s.insert(below(s.size() + 1),
                    std::string(below(2) ? 1 + below(70000) : 200000, below(2) ? '[' : 'a'));
            }
        }
        return s;
    }

    // The mix is 1 in 10 random bytes, 2 in 10 mutated JSON lines, 1 in 10 a mutated frame and 6
    // in 10 HTTP requests, a third of which go unmutated.
    std::string request()
    {
        switch (below(10)) {
        case 0:
            return randomBytes();
        case 1:
        case 2:
            return mutate(jsonLines());
        case 3:
            return mutate(frame());
        default:
            return below(3) == 0 ? httpRequest() : mutate(httpRequest());
        }
    }
};

void sendAllToPipe(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return;
        done += size_t(put);
    }
}

// The fields are atomic because every client thread adds to the same Counts.
struct Counts
{
    std::atomic<qint64> sent { 0 };
    std::atomic<qint64> answered { 0 };
    std::atomic<qint64> connectFailures { 0 };
    std::atomic<qint64> framesRelayed { 0 };
    std::atomic<qint64> bytes { 0 };
};

// One client thread: connections with a request in random pieces, some held open, some
// abandoned; every tenth exchange goes through the native-messaging relay instead.
void client(quint16 port, quint64 seed, qint64 quota, Counts &counts)
{
    Fuzzer fuzz(seed);
    NativeBridgeOptions bridge;
    bridge.port = port;
    bridge.firstConnectWaitMs = 500;
    bridge.launchAttempts = 0;
    bridge.writeWaitMs = 200;
    bridge.replyWaitMs = 50;
    for (qint64 i = 0; i < quota; ++i) {
        // One iteration in ten feeds the relay through a pair of pipes instead of a socket.
        if (fuzz.below(10) == 0) {
            int in[2];
            int out[2];
            // When a pipe cannot be made, the iteration is skipped and not counted as sent.
            if (::pipe(in) != 0)
                continue;
            if (::pipe(out) != 0) {
                ::close(in[0]);
                ::close(in[1]);
                continue;
            }
            std::string frame = fuzz.mutate(fuzz.frame());
            frame.resize(qMin<size_t>(frame.size(), 60000)); // fits the pipe without a reader
            // The frame is written whole before the relay reads, and closing the write end gives
            // the relay end of stream after it.
            sendAllToPipe(in[1], frame);
            ::close(in[1]);
            relayNativeMessage(in[0], out[1],
                QStringLiteral("chrome-extension://hcpggpmebcbhljefnoalabhfbaekdipo/"), bridge);
            ::close(in[0]);
            ::close(out[1]);
            char sink[256];
            // This drains what the relay wrote until end of stream. That end only comes because
            // out[1] was closed above; with it open, this read would wait forever.
            while (::read(out[0], sink, sizeof sink) > 0) { }
            ::close(out[0]);
            ++counts.framesRelayed;
            ++counts.sent;
            continue;
        }
        const std::string request = fuzz.request();
        const int fd = connectTo(port);
        if (fd < 0) {
            ++counts.connectFailures;
            continue;
        }
        size_t done = 0;
        while (done < request.size()) {
            // A quarter of the time the rest goes at once; otherwise a piece of 1 up to the
            // remaining bytes goes, for example 1 to 60 of a 100-byte request with 40 sent. Each
            // piece is a separate send.
            const size_t piece
                = fuzz.below(4) == 0 ? request.size() - done : 1 + fuzz.below(request.size() - done);
            sendAll(fd, request.substr(done, piece));
            done += piece;
        }
        // Only raw socket requests add to bytes; relayed frames do not.
        counts.bytes += qint64(request.size());
        ++counts.sent;
        // One exchange in 50 waits 500 ms, the rest 30 ms. Here any reply bytes count as answered,
        // not only a status line.
        const int wait = fuzz.below(50) == 0 ? 500 : 30;
        if (!readReply(fd, wait).empty())
            ++counts.answered;
        if (fuzz.below(3) == 0) {
            // A zero linger time makes close send a reset. A third of connections end this way.
            linger abrupt { 1, 0 }; // reset instead of an orderly close
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qint64 requests = 100000;
    int threads = 8;
    // Thread t uses this seed plus t.
    quint64 seed = 20261212;
    int port = 0;
    qint64 pid = 0; // the process measured
    // --serve anywhere switches to server mode. An option given last without a value ends parsing,
    // and unknown words are skipped. Unparsable numbers become 0, and threads is at least 1.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--serve")
            return serve();
        if (i + 1 >= argc)
            break;
        if (arg == "--requests")
            requests = std::atoll(argv[++i]);
        else if (arg == "--threads")
            threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seed")
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--port")
            port = std::atoi(argv[++i]);
        else if (arg == "--pid")
            pid = std::atoll(argv[++i]);
    }
    QCoreApplication app(argc, argv);

    QProcess server;
    const bool ownServer = port == 0;
    if (ownServer) {
        // The server's standard error is forwarded to ours, while its standard output stays
        // readable for the port line.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve") });
        if (!server.waitForReadyRead(10000)) {
            std::fprintf(stderr, "the server did not start\n");
            return 1;
        }
        port = server.readLine().trimmed().toInt();
        pid = server.processId();
    }
    const quint16 target = quint16(port);
    const std::string ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: moz-extension://fuzz\r\n\r\n";
    if (!exchange(target, ping, 5000)) {
        std::fprintf(stderr, "no server answers on port %d\n", port);
        return 1;
    }
    // The 2500 ms pause outlasts the own server's 2000 ms trim period, so the baseline memory
    // follows a trim.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const qint64 rssBefore = pid ? residentKiB(pid) : -1;
    const int socketsBefore = pid ? openSockets(pid) : -1;

    Counts counts;
    std::atomic<bool> running { true };
    std::atomic<qint64> probes { 0 };
    std::atomic<qint64> hangs { 0 };
    qint64 peakRss = rssBefore;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // The quota is spread as evenly as possible: 10 requests over 3 threads gives 4, 3 and
            // 3.
            client(target, seed + quint64(t), requests / threads + (t < requests % threads), counts);
        });
    // Meanwhile: the server must keep answering a trusted ping within two seconds.
    std::thread prober([&] {
        // Each round takes a ping of up to 2 s plus 200 ms. A hang is any ping without a status
        // line in time, a refused connect included. peakRss is written only by this thread and
        // read after its join.
        while (running) {
            ++probes;
            if (!exchange(target, ping, 2000))
                ++hangs;
            if (pid)
                peakRss = std::max(peakRss, residentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (std::thread &w : workers)
        w.join();
    // running is cleared only after every worker has joined, so probes cover the whole run.
    running = false;
    prober.join();
    const qint64 elapsedMs = clock.elapsed();

    // Every client has closed: the server's connections must go away again.
    int socketsAfter = pid ? openSockets(pid) : -1;
    // The socket count is polled up to 100 times, 100 ms apart, for about 10 s of waiting for it
    // to fall back to its count before the run.
    for (int i = 0; i < 100 && pid && socketsAfter > socketsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        socketsAfter = openSockets(pid);
    }
    const bool answersAfter = exchange(target, ping, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // one heap trim of the server
    const qint64 rssAfter = pid ? residentKiB(pid) : -1;
    // Without a pid, only whether the final ping was answered decides survival.
    const bool survived = pid ? alive(pid) : answersAfter;

    std::printf("requests and frames sent:  %lld (%lld through the native-messaging relay)\n",
        static_cast<long long>(counts.sent.load()), static_cast<long long>(counts.framesRelayed.load()));
    std::printf("bytes sent on raw sockets: %lld\n", static_cast<long long>(counts.bytes.load()));
    std::printf("answered within the wait:  %lld\n", static_cast<long long>(counts.answered.load()));
    std::printf("refused connects:          %lld\n", static_cast<long long>(counts.connectFailures.load()));
    std::printf("elapsed:                   %.1f s\n", double(elapsedMs) / 1000.0);
    std::printf("crashes:                   %d\n", survived ? 0 : 1);
    std::printf("hangs (ping over 2 s):     %lld of %lld probes\n", static_cast<long long>(hangs.load()),
        static_cast<long long>(probes.load()));
    std::printf("ping answered after run:   %s\n", answersAfter ? "yes" : "no");
    if (pid) {
        std::printf("open sockets before/after: %d / %d\n", socketsBefore, socketsAfter);
        std::printf("resident memory KiB:       %lld before, %lld peak, %lld after (heap trimmed)\n",
            static_cast<long long>(rssBefore), static_cast<long long>(peakRss),
            static_cast<long long>(rssAfter));
    }
    // A server found through --port is left running; only the one started here is terminated.
    if (ownServer) {
        server.terminate();
        server.waitForFinished(5000);
    }
    // The exit code is 0 only when the server survived, answered the last ping and no probe hung.
    return survived && answersAfter && hangs == 0 ? 0 : 1;
}
