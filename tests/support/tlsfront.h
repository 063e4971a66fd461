#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::test {

// Certificates made for one test: a certificate authority that the test tells the engine to
// trust, and server certificates of several kinds, each as PEM files in one folder.
struct TestCertificates
{
    enum Kind {
        Valid, // signed by the authority, names 127.0.0.1, 127.0.0.2 and localhost
        WrongName, // signed by the authority, names only another host
        Expired, // signed by the authority, valid names, expired an hour ago
        SelfSigned, // valid names, signed by nobody the engine trusts
    };

    QString caFile; // the authority's certificate: the CA bundle to trust
    // Writes the authority and a key and certificate of every kind into `folder`.
    bool create(const QString &folder);
    QString certFile(Kind kind) const;
    QString keyFile(Kind kind) const;

private:
    QString m_folder;
};

// A TLS front for the loopback test HTTP server: it listens on 127.0.0.1 and 127.0.0.2 on one
// ephemeral port, completes the TLS handshake with the given certificate, and relays each
// connection's bytes to the plain server on the same address, so every behaviour of that server
// is also served over HTTPS. One thread per connection, like the server behind it.
class TlsFront
{
public:
    TlsFront();
    ~TlsFront();
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    bool start(quint16 backendPort, const QString &certFile, const QString &keyFile);
    void stop();
    quint16 port() const { return m_port; }
    // "https://<host>:<port>" followed by pathAndQuery (which starts with "/").
    QString url(const QString &pathAndQuery, const QString &host = QStringLiteral("127.0.0.1")) const;

private:
    struct Relay;
    void acceptLoop();
    void reapFinished();
    void relay(Relay *r);

    struct SslContext;
    std::unique_ptr<SslContext> m_ctx;
    int m_listen[2] = { -1, -1 };
    quint16 m_port = 0;
    quint16 m_backendPort = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Relay>> m_relays;
};

} // namespace qv::test
