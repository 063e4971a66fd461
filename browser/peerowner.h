#pragma once

#include <QtGlobal>

#include <optional>

class QAbstractSocket;

// The user id owning the socket at the far end of a connected loopback socket, read from the
// kernel's TCP tables; none when it cannot be told.
std::optional<uint> ownerOfPeerSocket(const QAbstractSocket &socket);
