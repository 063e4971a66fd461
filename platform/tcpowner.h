#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>

namespace qv::platform {

// One end of a TCP connection: the address as 16 bytes in network order (an IPv4 address in its
// IPv4-mapped IPv6 form, ::ffff:a.b.c.d) and the port.
struct TcpEndpoint
{
    std::array<quint8, 16> address {};
    quint16 port = 0;
};

// The user id that owns the socket whose own end is `local` and whose far end is `remote`, read
// from a listing in the format of the kernel's TCP tables (/proc/net/tcp for IPv4, /proc/net/tcp6
// for IPv6). None when no row matches or the listing cannot be read.
std::optional<uint> tcpSocketOwnerIn(
    const QByteArray &listing, const TcpEndpoint &local, const TcpEndpoint &remote);

// The same for a live socket of this machine: asked of the kernel for that one socket, with its
// TCP tables as the fallback.
std::optional<uint> tcpSocketOwner(const TcpEndpoint &local, const TcpEndpoint &remote);

// The real user id of this process.
uint currentUserId();

} // namespace qv::platform
