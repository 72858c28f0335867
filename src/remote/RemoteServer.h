#pragma once

#include "remote/RemotePanel.h"

#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

/**
 * The command socket: a line-based TCP server (what a network instrument
 * offers on port 5025 and PyVISA opens as TCPIP::host::port::SOCKET). Each
 * client line becomes one exchange through the panel (RemotePanel), and the
 * client gets the reply line; framing, limits and order are remote::Session's.
 * Everything runs on the window's thread: a client is served between the
 * panel's own exchanges, never during one.
 */
class TRemoteServer : public QObject
{
    Q_OBJECT

public:
    explicit TRemoteServer(RemotePanel &panel, QObject *parent = nullptr);
    ~TRemoteServer() override;

    /// Listens on address and port (0: a free port); false with the reason in error.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    /// Stops listening and closes every client (their exchanges out are not answered).
    void close();
    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;
    int clientCount() const { return int(m_clients.size()); }

private:
    struct Client;
    void acceptClients();
    void serve(quint64 id);
    void replied(quint64 id, const QString &line, const QString &reply, bool answered);
    void forget(quint64 id);

    RemotePanel &m_panel;
    QTcpServer *m_server = nullptr;
    std::map<quint64, std::unique_ptr<Client>> m_clients;
    quint64 m_nextId = 1;
    bool m_replying = false; // inside replied(), i.e. inside the panel's drain
};
