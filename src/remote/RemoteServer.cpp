#include "remote/RemoteServer.h"

#include "remote/RemoteAccess.h"
#include "remote/RemoteSession.h"

#include <QFile>
#include <QNetworkInterface>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// What one read takes of a client's input: beyond it the system's buffers
// and TCP's window hold a flooding client back.
constexpr std::size_t kReadBuffer = 8 * 1024;
// A client held back by replies the kernel still holds for it gets no event
// when it takes them: it is looked at again this often.
constexpr std::chrono::milliseconds kHeldRecheck{20};

// Hands the accepted descriptor over instead of wrapping it in a Qt socket.
class Listener : public QTcpServer
{
public:
    explicit Listener(std::function<void(int)> take, QObject *parent)
        : QTcpServer(parent), m_take(std::move(take))
    {
    }

protected:
    void incomingConnection(qintptr fd) override { m_take(int(fd)); }

private:
    std::function<void(int)> m_take;
};

// The peer's own socket gets a FIN after the line rather than a reset that
// could overtake it: what it sent already is read and dropped first.
void refuse(int fd, const std::string &line)
{
    const std::string text = line + '\n';
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

bool onThisHost(const QHostAddress &peer)
{
    bool isV4 = false;
    const QHostAddress plain(peer.toIPv4Address(&isV4));
    const QHostAddress address = isV4 ? plain : peer;
    return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
}

} // namespace

struct TRemoteServer::Client {
    ~Client()
    {
        // Often let go from inside one of its own notifier's signals.
        readable->setEnabled(false);
        writable->setEnabled(false);
        recheck->stop();
        readable->deleteLater();
        writable->deleteLater();
        recheck->deleteLater();
        ::close(fd);
    }
    quint64 id = 0;
    int fd = -1;
    QSocketNotifier *readable = nullptr;
    QSocketNotifier *writable = nullptr;
    QTimer *recheck = nullptr;
    remote::Session session;
    std::string inbox;  // read from the socket, not yet taken by the session
    std::string outbox; // replies the kernel did not take yet
    bool inputEnded = false;
    bool serving = false; // serve() runs: a reply given meanwhile asks for another pass
    bool again = false;
};

TRemoteServer::TRemoteServer(RemotePanel &panel, QObject *parent)
    : QObject(parent), m_panel(panel),
      m_server(new Listener([this](int fd) { take(fd, false); }, this))
{
}

TRemoteServer::~TRemoteServer()
{
    // Replies still owed find no client; the panel is not told of it any more.
    m_clients.clear();
    if (m_localFd >= 0) {
        if (!m_localPath.isEmpty())
            ::unlink(QFile::encodeName(m_localPath).constData());
        ::close(m_localFd);
    }
}

bool TRemoteServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (isListening())
        close();
    m_refused = 0;
    if (m_server->listen(address, port)) {
        m_panel.remoteStateChanged();
        return true;
    }
    if (error)
        *error = m_server->errorString();
    return false;
}

bool TRemoteServer::listenLocal(const QString &path, QString *error)
{
    if (isListening())
        close();
    m_refused = 0;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path)
        return fail(QStringLiteral("socket path empty or too long"));
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // A socket file nobody listens on is an earlier run's, and replaced; any
    // other file is left alone and the path said to be in use.
    struct stat existing {
    };
    if (::lstat(name.constData(), &existing) == 0) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool stale =
            S_ISSOCK(existing.st_mode) && probe >= 0 &&
            ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
            errno == ECONNREFUSED;
        if (probe >= 0)
            ::close(probe);
        if (!stale || ::unlink(name.constData()) != 0) {
            ::close(fd);
            return fail(QStringLiteral("socket path already in use"));
        }
    }
    // Made private to this user as it is made, not changed afterwards.
    const mode_t mask = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(mask);
    if (!bound || ::listen(fd, remote::kMaxClients) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(bound ? errno : bindError));
        if (bound)
            ::unlink(name.constData());
        ::close(fd);
        return fail(why);
    }
    m_localFd = fd;
    m_localPath = path;
    m_localNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_localNotifier, &QSocketNotifier::activated, this, [this] {
        int client;
        while ((client = ::accept4(m_localFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
            take(client, true);
    });
    m_panel.remoteStateChanged();
    return true;
}

void TRemoteServer::close()
{
    m_server->close();
    if (m_localFd >= 0) {
        delete m_localNotifier;
        m_localNotifier = nullptr;
        ::unlink(QFile::encodeName(m_localPath).constData());
        ::close(m_localFd);
        m_localFd = -1;
        m_localPath.clear();
    }
    m_clients.clear();
    m_panel.remoteStateChanged();
}

bool TRemoteServer::isListening() const
{
    return m_server->isListening() || m_localFd >= 0;
}

quint16 TRemoteServer::port() const
{
    return m_server->serverPort();
}

QHostAddress TRemoteServer::address() const
{
    return m_server->serverAddress();
}

QString TRemoteServer::where() const
{
    if (m_localFd >= 0)
        return QStringLiteral("unix:") + m_localPath;
    const QHostAddress host = address();
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return name + QLatin1Char(':') + QString::number(port());
}

bool TRemoteServer::beyondLoopback() const
{
    return m_server->isListening() && !address().isLoopback();
}

void TRemoteServer::take(int fd, bool local)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    remote::PeerFacts peer;
    if (local) {
        peer.uid = remote::unixPeerUid(fd);
    } else {
        sockaddr_storage far{}, near{};
        socklen_t farSize = sizeof far, nearSize = sizeof near;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&far), &farSize) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&near), &nearSize) == 0) {
            peer.uid = remote::localPeerUid(reinterpret_cast<sockaddr *>(&far),
                                            reinterpret_cast<sockaddr *>(&near));
            peer.thisHost =
                peer.uid || onThisHost(QHostAddress(reinterpret_cast<sockaddr *>(&far)));
        }
    }
    const remote::Admission admission =
        remote::admit(peer, ::geteuid(), m_anyUser, int(m_clients.size()));
    if (admission != remote::Admission::Accept) {
        refuse(fd, remote::refusalLine(admission));
        ++m_refused;
        m_panel.remoteStateChanged();
        return;
    }
    // A reply is one small write a script waits for: sent at once, not
    // held for the acknowledgement of the one before.
    if (!local) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    auto client = std::make_unique<Client>();
    const quint64 id = m_nextId++;
    client->id = id;
    client->fd = fd;
    client->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
    client->writable = new QSocketNotifier(fd, QSocketNotifier::Write);
    client->writable->setEnabled(false);
    client->recheck = new QTimer;
    client->recheck->setSingleShot(true);
    client->recheck->setInterval(kHeldRecheck);
    connect(client->readable, &QSocketNotifier::activated, this, [this, id] { serve(id); });
    // The kernel took what waited: the client may be read again.
    connect(client->writable, &QSocketNotifier::activated, this, [this, id] { serve(id); });
    connect(client->recheck, &QTimer::timeout, this, [this, id] { serve(id); });
    m_clients.emplace(id, std::move(client));
    m_panel.remoteStateChanged();
    serve(id);
}

std::size_t TRemoteServer::unsentBytes(const Client &client) const
{
    // The replies the kernel holds and the client has not taken count as
    // ours: without them a client that never reads fills the system's
    // buffers, megabytes of them, before it is held back.
    int queued = 0;
    if (::ioctl(client.fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    return client.outbox.size() + std::size_t(queued);
}

bool TRemoteServer::sendOut(Client &client)
{
    while (!client.outbox.empty()) {
        const ssize_t put = ::send(client.fd, client.outbox.data(), client.outbox.size(),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            client.outbox.erase(0, std::size_t(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return false; // the client is gone
        }
    }
    client.writable->setEnabled(!client.outbox.empty());
    return true;
}

void TRemoteServer::serve(quint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client &client = *found->second;
    // Called back from inside the panel's drain: a line taken now would join
    // that drain, and a client that keeps sending would keep it going while
    // other clients and the window wait.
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
    bool gone = false;
    do {
        client.again = false;
        while (client.session.wantsInput(unsentBytes(client))) {
            if (client.inbox.empty()) {
                if (client.inputEnded)
                    break;
                char buffer[kReadBuffer];
                const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0) {
                    client.inbox.assign(buffer, std::size_t(got));
                } else if (got == 0) {
                    // The end of its input, not of the client: what it sent
                    // before is answered first.
                    client.inputEnded = true;
                    client.session.endInput();
                    break;
                } else if (errno == EINTR) {
                    continue;
                } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    break;
                } else {
                    gone = true;
                    break;
                }
            }
            const std::size_t taken = client.session.receive(client.inbox);
            client.inbox.erase(0, taken);
        }
        if (gone)
            break;
        if (const auto line = client.session.startExchange(unsentBytes(client))) {
            const QString text = QString::fromStdString(*line);
            // May answer at once (the link is held): that reply asks for another pass.
            // The panel may answer after this server is gone (Remote Control off).
            const QPointer self(this);
            m_panel.submitExchange(text, [self, id, text](const QString &reply, bool answered) {
                if (self)
                    self->replied(id, text, reply, answered);
            });
            // The panel may have served the line at once, and a box it showed
            // meanwhile (a timeout) runs the event loop: Remote Control may
            // have been switched off, this client let go, under this call.
            if (!self || !m_clients.contains(id))
                return;
        }
        client.outbox += client.session.takeOutput();
        gone = !sendOut(client);
    } while (client.again && !gone);
    client.serving = false;
    if (gone || (client.inputEnded && client.inbox.empty() && client.session.finished() &&
                 client.outbox.empty())) {
        forget(id);
        return;
    }
    const bool wants = client.session.wantsInput(unsentBytes(client));
    // Level-triggered: a client not to be read must not wake the loop.
    client.readable->setEnabled(wants && !client.inputEnded);
    // Held back by what the kernel holds for it, with nothing else to wake it.
    if (!wants && !client.session.exchangeOut() && client.outbox.empty())
        client.recheck->start();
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
    client.outbox += client.session.takeOutput();
    sendOut(client); // a client gone is seen on its next pass
    // Its next line waits for the event loop (see serve()).
    serve(id);
}

void TRemoteServer::forget(quint64 id)
{
    if (m_clients.erase(id))
        m_panel.remoteStateChanged();
}
