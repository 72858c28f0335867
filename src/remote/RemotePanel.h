#pragma once

#include <QString>

#include <functional>

/**
 * What the command socket needs of the front panel, and all it may reach:
 * the socket never sees the window, the panel never sees a socket.
 */
class RemotePanel
{
public:
    /// Called once with the reply line to give the client: the instrument's
    /// reply (answered true), or an error line beginning with "?" when the
    /// line did not reach it or got no answer (answered false).
    using ReplyFunction = std::function<void(const QString &reply, bool answered)>;

    virtual ~RemotePanel() = default;

    /// Queues line as one exchange with the instrument, in turn with the
    /// panel's own lines. done may be called before this returns (the link
    /// is held: an error line at once) or later, from the queue. The panel
    /// follows whatever the line changed on its own.
    virtual void submitExchange(const QString &line, ReplyFunction done) = 0;
    /// The listening port or the number of clients changed.
    virtual void remoteStateChanged() = 0;
};
