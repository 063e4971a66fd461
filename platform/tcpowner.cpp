#include "tcpowner.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <unistd.h>

namespace qv::platform {

namespace {

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address as it lies in memory, that is in the machine's byte order.
std::optional<TcpEndpoint> parseEndpoint(const QByteArray &text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon != 8 && colon != 32)
        return std::nullopt;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || port > 0xFFFF)
        return std::nullopt;
    TcpEndpoint endpoint;
    endpoint.port = quint16(port);
    const int words = int(colon / 8);
    for (int w = 0; w < words; ++w) {
        const quint32 word = text.mid(w * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // The word's bytes in memory order are the address bytes in network order.
        quint8 bytes[4];
        qToUnaligned(word, bytes);
        const int at = words == 1 ? 12 : w * 4;
        for (int b = 0; b < 4; ++b)
            endpoint.address[size_t(at + b)] = bytes[b];
    }
    if (words == 1) {
        endpoint.address[10] = 0xFF;
        endpoint.address[11] = 0xFF;
    }
    return endpoint;
}

bool sameEndpoint(const TcpEndpoint &a, const TcpEndpoint &b)
{
    return a.port == b.port && a.address == b.address;
}

QByteArray readTable(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll(); // procfs files report no size: read to the end
}

} // namespace

std::optional<uint> tcpSocketOwnerIn(
    const QByteArray &listing, const TcpEndpoint &local, const TcpEndpoint &remote)
{
    const QList<QByteArray> lines = listing.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // sl local rem st queues timer retransmits uid ...
        if (fields.size() < 8)
            continue;
        const auto own = parseEndpoint(fields.at(1));
        const auto far = parseEndpoint(fields.at(2));
        if (!own || !far || !sameEndpoint(*own, local) || !sameEndpoint(*far, remote))
            continue;
        bool ok = false;
        const uint uid = fields.at(7).toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> tcpSocketOwner(const TcpEndpoint &local, const TcpEndpoint &remote)
{
    if (const auto uid = tcpSocketOwnerIn(readTable("/proc/net/tcp"), local, remote))
        return uid;
    return tcpSocketOwnerIn(readTable("/proc/net/tcp6"), local, remote);
}

uint currentUserId()
{
    return uint(::getuid());
}

} // namespace qv::platform
