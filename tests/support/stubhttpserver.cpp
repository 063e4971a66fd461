/*
 * A loopback HTTP server that answers each request from a table of routes on the test's event
 * loop. Every request is recorded in requests and then answered with a route's fixed reply. A
 * request can also be left unanswered, or, for an unknown path, answered 404. serve buffers bytes
 * on the socket itself until the headers and the Content-Length body have all arrived.
 * TestSigningKey shells out to openssl both to create an RSA key file and to sign data with it,
 * and it builds a public-key blob from the modulus openssl prints.
 */
#include "stubhttpserver.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QtEndian>

namespace qv::test {

StubHttpServer::StubHttpServer() = default;

StubHttpServer::~StubHttpServer()
{
    // Closing stops new connections; sockets already accepted are children of the server.
    server.close();
}

bool StubHttpServer::start()
{
    // Port 0 makes the system pick a free port; url() reads the one chosen.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return false;
    // The loop drains every pending connection, because one newConnection signal can stand for
    // several.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // readyRead can fire several times for one request; serve accumulates until the
            // request is whole.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

QString StubHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
}

void StubHttpServer::setRoute(
    const QByteArray &path, int status, const QByteArray &body, const QByteArray &contentType)
{
    // insert replaces any earlier route for the same path.
    routes.insert(path, Route { status, body, contentType, false });
}

void StubHttpServer::setHang(const QByteArray &path)
{
    routes.insert(path, Route { 0, {}, {}, true });
}

void StubHttpServer::clear()
{
    routes.clear();
    // Clears the recorded requests as well as the routes.
    requests.clear();
}

void StubHttpServer::serve(QTcpSocket *socket)
{
    // The whole request is gathered on the socket before it is answered.
    QByteArray buffer = socket->property("qv_buffer").toByteArray() + socket->readAll();
    // The partial request is stored on the socket, so each connection keeps its own buffer.
    socket->setProperty("qv_buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // The headers are not complete yet; wait for more bytes.
    if (headEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // "GET /m?x=1 HTTP/1.1" gives method "GET" and path "/m?x=1".
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        // Names are lower-cased, and a repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(
                lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // Without a Content-Length header, the body is taken as empty.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With the blank line at offset 100 and a length of 10, the request is whole once 114 bytes
    // have arrived.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    socket->setProperty("qv_buffer", QByteArray());
    // Hanging and unrouted requests are recorded too.
    requests.append(request);

    // The query is stripped before lookup: "/m?x=1" looks up "/m".
    const QByteArray routePath
        = request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    // A missing path yields a default Route: status 404, an empty body and, below, text/plain.
    const Route route = routes.value(routePath);
    // No reply is written and the socket stays open until the client gives up.
    if (route.hang)
        return;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(route.status) + " Stub\r\n";
    answer += "Content-Type: " + (route.contentType.isEmpty() ? QByteArray("text/plain") : route.contentType)
        + "\r\n";
    answer += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    answer += route.body;
    socket->write(answer);
    // The reply says Connection: close, and the socket is closed once it is written; the
    // disconnect then deletes it.
    socket->disconnectFromHost();
}

bool TestSigningKey::generate(const QString &folder)
{
    keyPath = folder + QStringLiteral("/release-test.pem");
    QProcess genpkey;
    genpkey.start(QStringLiteral("openssl"),
        { QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
            QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"),
            keyPath });
    // Failing to finish within 60 s or a non-zero exit both count as failure.
    if (!genpkey.waitForFinished(60000) || genpkey.exitCode() != 0)
        return false;
    QProcess modulus;
    modulus.start(QStringLiteral("openssl"),
        { QStringLiteral("rsa"), QStringLiteral("-in"), keyPath, QStringLiteral("-noout"),
            QStringLiteral("-modulus") });
    if (!modulus.waitForFinished(30000) || modulus.exitCode() != 0)
        return false;
    // openssl prints "Modulus=" followed by hex; the part after "=" is decoded into raw bytes.
    const QByteArray n = QByteArray::fromHex(modulus.readAllStandardOutput().trimmed().split('=').value(1));
    // 256 bytes is the modulus length of a 2048-bit key.
    if (n.size() != 256)
        return false;
    // "RSA1", 2048 bits, a 3-byte exponent, a 256-byte modulus, no private factors.
    blob = QByteArrayLiteral("RSA1");
    // Each field is written as four little-endian bytes: 5 × 4 = 20 bytes after the 4-byte tag.
    for (quint32 field : { 2048u, 3u, 256u, 0u, 0u }) {
        char le[4];
        qToLittleEndian(field, le);
        blob.append(le, 4);
    }
    blob += QByteArray::fromHex("010001") + n;
    // 4 + 20 + 3 + 256 = 283, so any other size means the modulus or header came out wrong.
    return blob.size() == 283;
}

QByteArray TestSigningKey::sign(const QByteArray &data) const
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), keyPath,
            QStringLiteral("-binary") });
    // The data goes to openssl on stdin; closing the write channel ends the input so openssl can
    // finish.
    openssl.write(data);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return {};
    return openssl.readAllStandardOutput();
}

} // namespace qv::test
