/*
 * Finds which account owns the client's end of a connection and decides whether that client is let
 * in. The owner comes from unixPeerUid for a local socket or localPeerUid for TCP; the caller puts
 * it in PeerFacts, admit decides, and refusalLine words a refusal. localPeerUid first brings both
 * addresses into one form (Ends), then asks the kernel over netlink, and reads the /proc table
 * only when that finds nothing. A look-up that fails gives an empty optional rather than an error,
 * and admit turns that into a refusal for a client on this computer unless every user is allowed.
 * Nothing is kept between calls.
 */
#include "remote/RemoteAccess.h"

#include "remote/RemoteSession.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace remote
{

// clients counts those already let in, without the one now asking.
Admission admit(const PeerFacts &peer, unsigned panelUid, bool anyUser, int clients)
{
    // A known owner settles the account question and thisHost is not consulted. PeerFacts starts
    // with thisHost true, so a caller that could learn nothing about the peer ends in the refusal
    // below, not in Accept.
    if (peer.uid) {
        if (*peer.uid != panelUid && !anyUser)
            return Admission::RefuseOtherUser;
    } else if (peer.thisHost && !anyUser) {
        // Unchecked is refused: the check is what keeps other accounts out.
        return Admission::RefuseUnknownOwner;
    }
    return clients >= kMaxClients ? Admission::RefuseTooMany : Admission::Accept;
}

std::string refusalLine(Admission admission)
{
    switch (admission) {
    // Accept has no line and falls out to the empty string. There is no default label, so the
    // compiler can point out an Admission value added without its text.
    case Admission::Accept:
        break;
    case Admission::RefuseOtherUser:
        return "?remote refused: only the panel's own user may connect";
    case Admission::RefuseUnknownOwner:
        return "?remote refused: the connection's owner could not be checked";
    case Admission::RefuseTooMany:
        return tooManyClientsLine();
    }
    return {};
}

namespace
{

// Both ends as one family: a client that reached a dual-stack listener over
// IPv4 shows as ::ffff:a.b.c.d there but holds an IPv4 socket itself.
struct Ends {
    int family = 0;
    std::array<unsigned char, 16> peer{}, local{}; // addresses, network order
    unsigned short peerPort = 0, localPort = 0;    // host order
};

bool isMapped(const in6_addr &a)
{
    // The first 12 bytes of an IPv4-mapped IPv6 address; the IPv4 address is the remaining four.
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.s6_addr, prefix, sizeof prefix) == 0;
}

std::optional<Ends> endsOf(const sockaddr *peer, const sockaddr *local)
{
    // The two ends of one connection share a family; a mixed pair could not be looked up.
    if (!peer || !local || peer->sa_family != local->sa_family)
        return std::nullopt;
    Ends ends;
    if (peer->sa_family == AF_INET) {
        const auto *p = reinterpret_cast<const sockaddr_in *>(peer);
        const auto *l = reinterpret_cast<const sockaddr_in *>(local);
        ends.family = AF_INET;
        std::memcpy(ends.peer.data(), &p->sin_addr, 4);
        std::memcpy(ends.local.data(), &l->sin_addr, 4);
        ends.peerPort = ntohs(p->sin_port);
        ends.localPort = ntohs(l->sin_port);
        return ends;
    }
    if (peer->sa_family == AF_INET6) {
        const auto *p = reinterpret_cast<const sockaddr_in6 *>(peer);
        const auto *l = reinterpret_cast<const sockaddr_in6 *>(local);
        const bool mapped = isMapped(p->sin6_addr) && isMapped(l->sin6_addr);
        ends.family = mapped ? AF_INET : AF_INET6;
        const int offset = mapped ? 12 : 0;
        const std::size_t size = mapped ? 4 : 16;
        std::memcpy(ends.peer.data(), p->sin6_addr.s6_addr + offset, size);
        std::memcpy(ends.local.data(), l->sin6_addr.s6_addr + offset, size);
        ends.peerPort = ntohs(p->sin6_port);
        ends.localPort = ntohs(l->sin6_port);
        return ends;
    }
    return std::nullopt;
}

// One exact look-up in the kernel's table (no dump): the client's socket is
// the one whose own end is the peer's and whose far end is ours.
std::optional<unsigned> sockDiagUid(const Ends &ends)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<__u8>(ends.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    inet_diag_sockid &id = message.request.id;
    // Source is the client's end and destination ours. Swapped, the look-up would describe this
    // server's own accepted socket, and its owner would be taken for the client's. The request
    // wants ports in network order, while Ends holds them in host order.
    id.idiag_sport = htons(ends.peerPort);
    id.idiag_dport = htons(ends.localPort);
    std::memcpy(id.idiag_src, ends.peer.data(), ends.family == AF_INET ? 4 : 16);
    std::memcpy(id.idiag_dst, ends.local.data(), ends.family == AF_INET ? 4 : 16);
    // A cookie would tie the request to one particular socket already known; without it the
    // addresses and ports alone identify the socket.
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // The kernel answers at once; the bound only keeps a broken one from
    // stalling the window.
    const timeval wait{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // nl_pid stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<unsigned> uid;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) == ssize_t(sizeof message)) {
        // Aligned because the message headers are read in place through a cast pointer.
        alignas(nlmsghdr) char buffer[8192];
        // A timeout or an error gives -1; the loop then does not run, uid stays empty and
        // localPeerUid goes on to /proc.
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); got > 0 && NLMSG_OK(h, got);
             h = NLMSG_NEXT(h, got)) {
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                break; // an error (no such socket) or the end
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            // The owner is taken only from a reply that carries the ports asked for.
            if (ntohs(found->id.idiag_sport) == ends.peerPort &&
                ntohs(found->id.idiag_dport) == ends.localPort) {
                uid = found->idiag_uid;
                break;
            }
        }
    }
    ::close(fd);
    return uid;
}

// The kernel's /proc/net/tcp{,6} notation: each 32-bit word of the address
// as it lies in memory, printed as a number; the port in hex.
std::string procColumn(const unsigned char *address, int family, unsigned short port)
{
    std::string text;
    char word[16];
    for (int i = 0; i < (family == AF_INET ? 4 : 16); i += 4) {
        std::uint32_t value;
        std::memcpy(&value, address + i, 4);
        std::snprintf(word, sizeof word, "%08X", unsigned(value));
        text += word;
    }
    std::snprintf(word, sizeof word, ":%04X", unsigned(port));
    return text + word;
}

std::optional<unsigned> procUid(const Ends &ends)
{
    std::ifstream file(ends.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    // The client's end goes in as the local column, since the row wanted is that of the client's
    // own socket.
    return uidInProcNetTcp(text.str(), procColumn(ends.peer.data(), ends.family, ends.peerPort),
                           procColumn(ends.local.data(), ends.family, ends.localPort));
}

} // namespace

std::optional<unsigned> uidInProcNetTcp(const std::string &table, const std::string &localColumn,
                                        const std::string &remoteColumn)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        // Queues and timer are each a pair joined by a colon and so read as one field, which makes
        // uid the eighth.
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned uid = 0;
        // A row that does not parse is passed over; the search goes on with the next.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        // Both columns must match. When both ends are on this computer, the server's own socket
        // has a row with the same two columns exchanged.
        if (local == localColumn && remote == remoteColumn)
            return uid;
    }
    return std::nullopt;
}

std::optional<unsigned> localPeerUid(const sockaddr *peer, const sockaddr *local)
{
    const std::optional<Ends> ends = endsOf(peer, local);
    if (!ends)
        return std::nullopt;
    // Tests whether an owner was found, not its number: uid 0 is a valid answer and does not lead
    // on to /proc.
    if (const auto uid = sockDiagUid(*ends))
        return uid;
    return procUid(*ends);
}

std::optional<unsigned> unixPeerUid(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel recorded these credentials when the connection was made, so there is no table to
    // search and no need for the peer's address.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace remote
