#include "peerowner.h"

#include "platform/tcpowner.h"

#include <QAbstractSocket>
#include <QHostAddress>

namespace {

qv::platform::TcpEndpoint endpointOf(const QHostAddress &address, quint16 port)
{
    qv::platform::TcpEndpoint endpoint;
    // An IPv4 address comes back in its IPv4-mapped form, as the kernel's IPv6 table shows it.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 16; ++i)
        endpoint.address[size_t(i)] = bytes[i];
    endpoint.port = port;
    return endpoint;
}

} // namespace

std::optional<uint> ownerOfPeerSocket(const QAbstractSocket &socket)
{
    // The peer's socket is the row whose own end is the far end of this connection.
    return qv::platform::tcpSocketOwner(endpointOf(socket.peerAddress(), socket.peerPort()),
        endpointOf(socket.localAddress(), socket.localPort()));
}
