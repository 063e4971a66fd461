#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>

namespace qv::test {

// A small loopback HTTP server living on the test's own event loop, for the controller's
// service requests (update manifest, release query, feedback relay): each path answers with a
// fixed status and body, or never answers at all. Requests are kept with their headers and body.
class StubHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    StubHttpServer();
    ~StubHttpServer();

    // Listens on 127.0.0.1 on a free port.
    bool start();
    QString url(const QString &path) const;

    // Paths without a route answer 404.
    void setRoute(const QByteArray &path, int status, const QByteArray &body,
        const QByteArray &contentType = QByteArrayLiteral("application/json"));
    // The request is read and never answered.
    void setHang(const QByteArray &path);
    void clear();

    QList<Request> requests;

private:
    struct Route
    {
        int status = 404;
        QByteArray body;
        QByteArray contentType;
        bool hang = false;
    };
    void serve(QTcpSocket *socket);

    QTcpServer server;
    QHash<QByteArray, Route> routes;
};

// A 2048-bit RSA key made by openssl for one test program, standing in for the release key.
class TestSigningKey
{
public:
    // Creates the key in `folder`; false when openssl failed.
    bool generate(const QString &folder);
    // The public half in the blob form the program embeds (built here from openssl's modulus).
    QByteArray publicBlob() const { return blob; }
    // PKCS#1 v1.5 SHA-256 signature of `data` made by openssl.
    QByteArray sign(const QByteArray &data) const;

private:
    QString keyPath;
    QByteArray blob;
};

} // namespace qv::test
