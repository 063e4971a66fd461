#include "tlsfront.h"

#include "testhttpserver.h"

#include <QDir>
#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {

namespace {

// Each wait is bounded by this slice, so every loop sees m_stopping within about 50 ms.
constexpr int kPollSliceMs = 50;
constexpr long kHour = 3600;
// 365 * 24 * 3600 = 31,536,000 seconds.
constexpr long kYear = 365 * 24 * kHour;
// The listener at index i serves kHosts[i], and its relay connects to the backend on that same
// host.
const char *const kHosts[2] = { "127.0.0.1", "127.0.0.2" };
// Indexed by TestCertificates::Kind, so the order must match the enum.
const char *const kKindNames[] = { "valid", "wrongname", "expired", "selfsigned" };

struct X509Deleter
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct KeyDeleter
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    // The issuer context is the issuer certificate, or the certificate itself when it signs
    // itself.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    // Returns null when the value text cannot be parsed; the caller then gives up on the whole
    // certificate.
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself when no issuer is
// given), valid from `notBefore` to `notAfter` seconds from now.
X509Ptr makeCertificate(EVP_PKEY *key, const char *commonName, const char *altNames, X509 *issuer,
    EVP_PKEY *issuerKey, bool authority, long notBefore, long notAfter, long serial)
{
    X509Ptr cert(X509_new());
    if (!cert)
        return nullptr;
    X509 *x = cert.get();
    // Version value 2 is X.509 v3, the version that carries extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Offsets are seconds from now; the Expired kind uses -2 * kYear to -kHour, so it ended an
    // hour ago.
    X509_gmtime_adj(X509_getm_notBefore(x), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(x), notAfter);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Tarrowind tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // With no issuer, the issuer name equals the subject name.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    // An authority gets critical CA:TRUE and keyCertSign; a server certificate gets CA:FALSE, its
    // altNames and serverAuth. The && chain stops at the first failed extension.
    bool ok = addExtension(x, issuer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE")
        && addExtension(x, issuer, NID_subject_key_identifier, "hash");
    if (authority)
        ok = ok && addExtension(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    else
        ok = ok && addExtension(x, issuer, NID_subject_alt_name, altNames)
            && addExtension(x, issuer, NID_ext_key_usage, "serverAuth");
    // Signed with issuerKey, which for a self-signed certificate is the certificate's own key.
    if (!ok || X509_sign(x, issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

// Writes `cert` when given, otherwise `key` as an unencrypted PEM private key, replacing any
// existing file.
bool writePem(const QString &path, X509 *cert, EVP_PKEY *key)
{
    BIO *bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
    if (!bio)
        return false;
    const bool ok = cert ? PEM_write_bio_X509(bio, cert) == 1
                         : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(bio);
    return ok;
}

bool waitFd(int fd, short events)
{
    pollfd p { fd, events, 0 };
    // A timeout also returns true; only a poll failure other than EINTR returns false.
    return ::poll(&p, 1, kPollSliceMs) >= 0 || errno == EINTR;
}

bool sendAllFd(int fd, const char *data, qint64 length, const std::atomic<bool> &stopping)
{
    while (length > 0 && !stopping) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a signal.
        const ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            waitFd(fd, POLLOUT);
        } else {
            return false;
        }
    }
    // False when stopping cut the send short or a hard error occurred.
    return length == 0;
}

// Runs one TLS call to completion on a non-blocking socket: true when it succeeded, false when
// the connection failed or ended (the peer's close included).
template <typename Call> int sslRetry(SSL *ssl, int fd, const std::atomic<bool> &stopping, Call call)
{
    // Returns the call's positive result. WANT_READ or WANT_WRITE waits one slice and retries; any
    // other error returns 0, and so does stopping.
    while (!stopping) {
        const int rc = call();
        if (rc > 0)
            return rc;
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ)
            waitFd(fd, POLLIN);
        else if (error == SSL_ERROR_WANT_WRITE)
            waitFd(fd, POLLOUT);
        else
            return 0;
    }
    return 0;
}

int connectBackend(const char *host, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    // The connect blocks; the socket becomes non-blocking only once it is connected.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void resetAndClose(int fd)
{
    // Linger on with a zero timeout makes close send a reset instead of a normal close.
    const linger hard { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

} // namespace

bool TestCertificates::create(const QString &folder)
{
    // The folder is kept because certFile and keyFile build their paths from it.
    m_folder = folder;
    QDir().mkpath(folder);
    KeyPtr caKey(EVP_EC_gen("P-256"));
    if (!caKey)
        return false;
    // The authority has serial 1 and is valid from an hour ago to a year ahead; server
    // certificates get 100 + kind, e.g. Expired is 102.
    X509Ptr ca = makeCertificate(
        caKey.get(), "Tarrowind test authority", nullptr, nullptr, caKey.get(), true, -kHour, kYear, 1);
    caFile = QDir(folder).filePath(QStringLiteral("ca.pem"));
    if (!ca || !writePem(caFile, ca.get(), nullptr))
        return false;
    const char *const goodNames = "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost";
    for (int kind = Valid; kind <= SelfSigned; ++kind) {
        KeyPtr key(EVP_EC_gen("P-256"));
        if (!key)
            return false;
        const bool selfSigned = kind == SelfSigned;
        // Every server certificate has the common name 127.0.0.1. Only WrongName changes the alt
        // names, so name matching rests on the alt names.
        X509Ptr cert
            = makeCertificate(key.get(), "127.0.0.1", kind == WrongName ? "DNS:elsewhere.invalid" : goodNames,
                selfSigned ? nullptr : ca.get(), selfSigned ? key.get() : caKey.get(), false,
                kind == Expired ? -2 * kYear : -kHour, kind == Expired ? -kHour : kYear, 100 + kind);
        if (!cert || !writePem(certFile(Kind(kind)), cert.get(), nullptr)
            || !writePem(keyFile(Kind(kind)), nullptr, key.get()))
            return false;
    }
    return true;
}

QString TestCertificates::certFile(Kind kind) const
{
    // E.g. Expired gives "<folder>/expired.crt".
    return QDir(m_folder).filePath(QString::fromLatin1(kKindNames[kind]) + QStringLiteral(".crt"));
}

QString TestCertificates::keyFile(Kind kind) const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kKindNames[kind]) + QStringLiteral(".key"));
}

struct TlsFront::SslContext
{
    SSL_CTX *ctx = nullptr;
    ~SslContext() { SSL_CTX_free(ctx); }
};

// The relay thread owns `client` and closes it; `done` is set last, so a reaper may then join and
// free the Relay.
struct TlsFront::Relay
{
    int client = -1;
    const char *host = nullptr;
    std::thread thread;
    std::atomic<bool> done { false };
};

TlsFront::TlsFront() = default;

TlsFront::~TlsFront()
{
    stop();
}

bool TlsFront::start(quint16 backendPort, const QString &certFile, const QString &keyFile)
{
    // Calling start again first tears down the previous run, whose relays used the old context.
    stop();
    // A client that hangs up mid-write must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    m_ctx = std::make_unique<SslContext>();
    m_ctx->ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx->ctx || SSL_CTX_set_min_proto_version(m_ctx->ctx, TLS1_2_VERSION) != 1
        || SSL_CTX_use_certificate_chain_file(m_ctx->ctx, QFile::encodeName(certFile).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_ctx->ctx, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM)
            != 1)
        return false;
    m_backendPort = backendPort;
    m_port = 0;
    // Port 0 takes an ephemeral port, written to m_port; the second listener asks for that same
    // port on 127.0.0.2.
    m_listen[0] = openLoopbackListener(kHosts[0], 0, &m_port);
    if (m_listen[0] < 0)
        return false;
    // If this fails, m_listen[1] stays negative and only the first listener is polled.
    m_listen[1] = openLoopbackListener(kHosts[1], m_port, &m_port);
    // Cleared before the acceptor starts, because an earlier stop left it true.
    m_stopping = false;
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void TlsFront::stop()
{
    // The acceptor is joined first, so no relay is added while the list is swapped out and joined.
    // The listeners close last.
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::unique_ptr<Relay>> relays;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        relays.swap(m_relays);
    }
    for (auto &r : relays) {
        if (r->thread.joinable())
            r->thread.join();
    }
    for (int &fd : m_listen) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

QString TlsFront::url(const QString &pathAndQuery, const QString &host) const
{
    return QStringLiteral("https://%1:%2%3").arg(host).arg(m_port).arg(pathAndQuery);
}

void TlsFront::acceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = { { m_listen[0], POLLIN, 0 }, { m_listen[1], POLLIN, 0 } };
        const nfds_t count = m_listen[1] >= 0 ? 2 : 1;
        // Finished relays are joined once per slice, so they do not pile up during a long test.
        reapFinished();
        if (::poll(fds, count, kPollSliceMs) <= 0)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // Accepted sockets are non-blocking, as the SSL retry loops expect.
            const int fd = ::accept4(m_listen[i], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            auto r = std::make_unique<Relay>();
            r->client = fd;
            r->host = kHosts[i];
            Relay *raw = r.get();
            // The thread is assigned under the lock, so stop() never takes a Relay whose thread is
            // not yet set. The vector keeps `raw` alive until it is joined.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_relays.push_back(std::move(r));
            raw->thread = std::thread([this, raw] { relay(raw); });
        }
    }
}

void TlsFront::reapFinished()
{
    std::vector<std::unique_ptr<Relay>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_relays.begin(); it != m_relays.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = m_relays.erase(it);
            } else {
                ++it;
            }
        }
    }
    // `done` is set as relay's last step, so these joins return promptly.
    for (auto &r : finished)
        r->thread.join();
}

void TlsFront::relay(Relay *r)
{
    SSL *ssl = SSL_new(m_ctx->ctx);
    SSL_set_fd(ssl, r->client);
    int backend = -1;
    bool backendReset = false;
    // If the handshake or the backend connect fails, the loop is skipped, but the client is still
    // shut down and closed below.
    if (sslRetry(ssl, r->client, m_stopping, [ssl] { return SSL_accept(ssl); }) > 0)
        backend = connectBackend(r->host, m_backendPort);
    if (backend >= 0) {
        std::vector<char> buffer(65536);
        while (!m_stopping) {
            pollfd fds[2] = { { r->client, POLLIN, 0 }, { backend, POLLIN, 0 } };
            // Bytes already decrypted inside SSL are invisible to poll, so the wait is skipped
            // while SSL_pending reports some.
            if (SSL_pending(ssl) == 0 && ::poll(fds, 2, kPollSliceMs) <= 0)
                continue;
            if (SSL_pending(ssl) > 0 || fds[0].revents) {
                const int n = SSL_read(ssl, buffer.data(), int(buffer.size()));
                if (n > 0) {
                    if (!sendAllFd(backend, buffer.data(), n, m_stopping))
                        break;
                } else {
                    const int error = SSL_get_error(ssl, n);
                    // WANT_READ or WANT_WRITE means no whole record has arrived yet; a TLS close
                    // or failure ends the relay.
                    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                        break;
                }
            }
            if (fds[1].revents) {
                const ssize_t n = ::recv(backend, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    const char *data = buffer.data();
                    if (sslRetry(ssl, r->client, m_stopping, [&] { return SSL_write(ssl, data, int(n)); })
                        <= 0)
                        break;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The server's reset reaches the client as a reset, its close as a TLS close.
                    backendReset = n < 0 && errno == ECONNRESET;
                    break;
                }
            }
        }
        ::close(backend);
    }
    // On a backend reset no close_notify is sent, so the client sees only the reset.
    if (!backendReset)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    if (backendReset)
        resetAndClose(r->client);
    else
        ::close(r->client);
    r->done = true;
}

} // namespace qv::test
