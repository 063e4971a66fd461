#include "tcpowner.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

namespace {

bool isV4Mapped(const TcpEndpoint &endpoint)
{
    static const quint8 prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    return std::memcmp(endpoint.address.data(), prefix, sizeof prefix) == 0;
}

// Asks the kernel for the one socket with these ends (sock_diag over netlink): no walk over
// every socket of the machine, which a table read would be.
std::optional<uint> askKernel(const TcpEndpoint &local, const TcpEndpoint &remote, int family)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = qToBigEndian(local.port);
    message.request.id.idiag_dport = qToBigEndian(remote.port);
    const size_t offset = family == AF_INET ? 12 : 0;
    const size_t length = family == AF_INET ? 4 : 16;
    std::memcpy(message.request.id.idiag_src, local.address.data() + offset, length);
    std::memcpy(message.request.id.idiag_dst, remote.address.data() + offset, length);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    std::optional<uint> owner;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(sizeof message)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        const auto *header = reinterpret_cast<const nlmsghdr *>(reply);
        if (got >= ssize_t(sizeof(nlmsghdr)) && NLMSG_OK(header, size_t(got))
            && header->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            owner = found->idiag_uid;
        }
    }
    ::close(fd);
    return owner;
}

} // namespace

std::optional<uint> tcpSocketOwner(const TcpEndpoint &local, const TcpEndpoint &remote)
{
    const int family = isV4Mapped(local) && isV4Mapped(remote) ? AF_INET : AF_INET6;
    if (const auto uid = askKernel(local, remote, family))
        return uid;
    // A socket of the other family (an IPv6 socket speaking IPv4), or a kernel without the
    // netlink interface: the tables tell.
    if (family == AF_INET) {
        if (const auto uid = askKernel(local, remote, AF_INET6))
            return uid;
    }
    if (const auto uid = tcpSocketOwnerIn(readTable("/proc/net/tcp"), local, remote))
        return uid;
    return tcpSocketOwnerIn(readTable("/proc/net/tcp6"), local, remote);
}

uint currentUserId()
{
    return uint(::getuid());
}

} // namespace qv::platform
