#include "remote/RemoteServer.h"

#include "remote/RemoteSession.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTcpServer>
#include <QTcpSocket>

namespace
{

// What the socket layer may hold of a client's unread input: beyond it the
// system's buffers and TCP's window hold a flooding client back.
constexpr qint64 kReadBuffer = 8 * 1024;

} // namespace

struct TRemoteServer::Client {
    quint64 id = 0;
    QTcpSocket *socket = nullptr;
    remote::Session session;
    QByteArray inbox;     // read from the socket, not yet taken by the session
    bool serving = false; // serve() runs: a reply given meanwhile asks for another pass
    bool again = false;
};

TRemoteServer::TRemoteServer(RemotePanel &panel, QObject *parent)
    : QObject(parent), m_panel(panel), m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(remote::kMaxClients);
    connect(m_server, &QTcpServer::newConnection, this, &TRemoteServer::acceptClients);
}

TRemoteServer::~TRemoteServer()
{
    // Replies still owed find no client; the panel is not told of it any more.
    for (auto &[id, client] : m_clients)
        client->socket->disconnect(this);
}

bool TRemoteServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_server->isListening())
        close();
    if (m_server->listen(address, port)) {
        m_panel.remoteStateChanged();
        return true;
    }
    if (error)
        *error = m_server->errorString();
    return false;
}

void TRemoteServer::close()
{
    m_server->close();
    while (!m_clients.empty()) {
        QTcpSocket *socket = m_clients.begin()->second->socket;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        m_clients.erase(m_clients.begin());
    }
    m_panel.remoteStateChanged();
}

bool TRemoteServer::isListening() const
{
    return m_server->isListening();
}

quint16 TRemoteServer::port() const
{
    return m_server->serverPort();
}

QHostAddress TRemoteServer::address() const
{
    return m_server->serverAddress();
}

void TRemoteServer::acceptClients()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (int(m_clients.size()) >= remote::kMaxClients) {
            // Told why, then let go once the line is out.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write(QByteArray::fromStdString(remote::tooManyClientsLine() + '\n'));
            socket->disconnectFromHost();
            continue;
        }
        auto client = std::make_unique<Client>();
        client->id = m_nextId++;
        client->socket = socket;
        socket->setReadBufferSize(kReadBuffer);
        const quint64 id = client->id;
        m_clients.emplace(id, std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { serve(id); });
        // The client took replies: it may be read again.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { serve(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { forget(id); });
        m_panel.remoteStateChanged();
        serve(id);
    }
}

void TRemoteServer::serve(quint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client &client = *found->second;
    // Called back from inside the panel's drain (flush() raises bytesWritten):
    // a line taken now would join that drain, and a client that keeps sending
    // would keep it going while other clients and the window wait.
    if (m_replying) {
        QMetaObject::invokeMethod(
            this, [this, id] { serve(id); }, Qt::QueuedConnection);
        return;
    }
    if (client.serving) {
        client.again = true;
        return;
    }
    client.serving = true;
    QTcpSocket *socket = client.socket;
    do {
        client.again = false;
        while (client.session.wantsInput(std::size_t(socket->bytesToWrite()))) {
            // Read whole: a socket whose buffer was full reads on only after
            // a read that empties it (peeking and skipping leave it stopped).
            if (client.inbox.isEmpty())
                client.inbox = socket->read(kReadBuffer);
            if (client.inbox.isEmpty())
                break;
            const std::size_t taken = client.session.receive(
                std::string_view(client.inbox.constData(), std::size_t(client.inbox.size())));
            client.inbox.remove(0, qsizetype(taken));
        }
        if (const auto line = client.session.startExchange(std::size_t(socket->bytesToWrite()))) {
            const QString text = QString::fromStdString(*line);
            // May answer at once (the link is held): that reply asks for another pass.
            // The panel may answer after this server is gone (Remote Control off).
            m_panel.submitExchange(
                text, [self = QPointer(this), id, text](const QString &reply, bool answered) {
                    if (self)
                        self->replied(id, text, reply, answered);
                });
        }
        const std::string out = client.session.takeOutput();
        if (!out.empty()) {
            socket->write(out.data(), qint64(out.size()));
            socket->flush();
        }
    } while (client.again);
    client.serving = false;
}

void TRemoteServer::replied(quint64 id, const QString &, const QString &reply, bool)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return; // the client left mid-exchange: its reply goes nowhere
    Client &client = *found->second;
    const QScopedValueRollback replying(m_replying, true);
    client.session.answer(reply.toStdString());
    // Out at once: a script waiting for it sends its next line the sooner.
    const std::string out = client.session.takeOutput();
    client.socket->write(out.data(), qint64(out.size()));
    client.socket->flush();
    // Its next line waits for the event loop (see serve()).
    serve(id);
}

void TRemoteServer::forget(quint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    found->second->socket->disconnect(this);
    found->second->socket->deleteLater();
    m_clients.erase(found);
    m_panel.remoteStateChanged();
}
