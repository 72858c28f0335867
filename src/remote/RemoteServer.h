#pragma once

#include "remote/RemotePanel.h"

#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>

class QTcpServer;
class QSocketNotifier;

/**
 * The command socket: a line-based TCP server (what a network instrument
 * offers on port 5025 and PyVISA opens as TCPIP::host::port::SOCKET), or a
 * local socket file for local scripts. Each client line becomes one exchange
 * through the panel (RemotePanel), and the client gets the reply line;
 * framing, limits and order are remote::Session's, who may connect is
 * remote::admit()'s. Everything runs on the window's thread: a client is
 * served between the panel's own exchanges, never during one.
 *
 * Clients are plain descriptors rather than Qt sockets: a client that ends
 * its input (half-close) must still get its replies, and the replies the
 * kernel holds for a client that does not read must count against it.
 */
class TRemoteServer : public QObject
{
    Q_OBJECT

public:
    explicit TRemoteServer(RemotePanel &panel, QObject *parent = nullptr);
    ~TRemoteServer() override;

    /// Listens on address and port (0: a free port); false with the reason in error.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    /// Listens on a local socket file at path, readable by this user only
    /// (a stale file of an earlier run is replaced, any other file is not).
    bool listenLocal(const QString &path, QString *error);
    /// Stops listening and closes every client (their exchanges out are not answered).
    void close();
    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;
    /// The socket file when listening on one, else empty.
    QString localPath() const { return m_localPath; }
    /// "127.0.0.1:5025", "[::1]:5025" or "unix:/run/user/1000/k40".
    QString where() const;
    /// Reachable from other computers: any address but loopback.
    bool beyondLoopback() const;
    int clientCount() const { return int(m_clients.size()); }
    /// Connections refused since listening (another user's, over the limit).
    int refusedCount() const { return m_refused; }
    /// Lets every account of this computer in, not only the panel's own.
    void setAnyUser(bool anyUser) { m_anyUser = anyUser; }
    bool anyUser() const { return m_anyUser; }

private:
    struct Client;
    void take(int fd, bool local);
    void serve(quint64 id);
    bool sendOut(Client &client);
    std::size_t unsentBytes(const Client &client) const;
    void replied(quint64 id, const QString &line, const QString &reply, bool answered);
    void forget(quint64 id);

    RemotePanel &m_panel;
    QTcpServer *m_server = nullptr;
    int m_localFd = -1; // the socket file's listener
    QSocketNotifier *m_localNotifier = nullptr;
    QString m_localPath;
    std::map<quint64, std::unique_ptr<Client>> m_clients;
    quint64 m_nextId = 1;
    int m_refused = 0;
    bool m_anyUser = false;
    bool m_replying = false; // inside replied(), i.e. inside the panel's drain
};
