#pragma once

// Who may drive the instrument through the command socket. The socket acts
// for the operator: a client is let in only when its end of the connection
// belongs to the account that runs the panel, unless the operator chose to
// let every account in. A connection from another computer (possible only
// when the operator named an address beyond loopback) has no account here
// to check and is let in, as that choice asked.
//
//   peer's account        | any user | clients   | decision
//   ----------------------+----------+-----------+------------------------
//   the panel's           |    -     | under 8   | Accept
//   another               |    no    |    -      | RefuseOtherUser
//   another               |    yes   | under 8   | Accept
//   not found, this host  |    no    |    -      | RefuseUnknownOwner
//   not found, this host  |    yes   | under 8   | Accept
//   another computer      |    -     | under 8   | Accept
//   any let in            |    -     | 8         | RefuseTooMany
//
// Refusals for the account come before the count: another user's attempts
// never take a place from the operator's scripts.

#include <optional>
#include <string>

struct sockaddr;

namespace remote
{

struct PeerFacts {
    /// The owner of the client's socket, when it was found on this computer.
    std::optional<unsigned> uid;
    /// The client is on this computer (a loopback address, one of this
    /// computer's own, or a local socket), whether or not its owner was found.
    bool thisHost = true;
};

enum class Admission { Accept, RefuseOtherUser, RefuseUnknownOwner, RefuseTooMany };

Admission admit(const PeerFacts &peer, unsigned panelUid, bool anyUser, int clients);
/// The one line a refused client gets before it is closed.
std::string refusalLine(Admission admission);

/// The owner of the TCP socket at the other end of the connection whose
/// ends are peer (the client) and local (this server), both of this
/// computer; nothing when it is not found. Asks the kernel's socket tables
/// (sock_diag), else reads /proc/net/tcp or tcp6.
std::optional<unsigned> localPeerUid(const sockaddr *peer, const sockaddr *local);
/// The owner of a local (AF_UNIX) socket's peer, from its credentials.
std::optional<unsigned> unixPeerUid(int fd);

/// In /proc/net/tcp or tcp6 text, the uid column of the row whose local
/// and remote address columns are exactly localColumn and remoteColumn
/// (as the kernel writes them, "0100007F:1F91").
std::optional<unsigned> uidInProcNetTcp(const std::string &table, const std::string &localColumn,
                                        const std::string &remoteColumn);

} // namespace remote
