// Remote control: the command socket through which scripts share the
// instrument with the panel. A script's line is one more exchange in the
// command queue, so it takes its turn with the operator's edits and the
// status poll; the panel follows what it changed as it follows the
// terminal's lines (VTLK40_Main_Record.cpp).
#include "panel/VTLK40_Main.h"

#include "persistence/Snapshot.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/ResponseListSink.h"
#include "persistence/Snapshot.h"
#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "protocol/LinkLines.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSession.h"
#include "state/LineFollow.h"

#include <QMenu>

#include <cstdio>

/// The panel as the socket sees it (RemotePanel), and the socket it owns.
class TMainForm::RemoteBridge : public QObject, public RemotePanel
{
public:
    explicit RemoteBridge(TMainForm &form) : QObject(&form), m_form(form) {}

    void submitExchange(const QString &line, ReplyFunction done) override
    {
        m_form.submitRemoteExchange(line, std::move(done));
    }
    void remoteStateChanged() override { m_form.updateLinkStatus(); }

    TRemoteServer *server = nullptr; // a child of this bridge

private:
    TMainForm &m_form;
};

void TMainForm::bindRemote()
{
    m_remoteBridge = new RemoteBridge(*this);
    // The last item of Tools: the items before it keep their places.
    RemoteControl1 = ools1->addAction(QStringLiteral("Remote Control"));
    RemoteControl1->setObjectName(QStringLiteral("RemoteControl1"));
    RemoteControl1->setCheckable(true);
    connect(RemoteControl1, &QAction::triggered, this,
            [this] { RemoteControl1Click(RemoteControl1); });
}

void TMainForm::startRemoteFromCommandLine()
{
    const StartupRequest &request = startupRequest();
    if (request.listenPort >= 0)
        startRemote(request.listenHost, request.listenPort, request.listenAnyUser);
}

namespace
{

// One line of ASCII for the socket: every other character of the document
// (only ever inside its strings) as a JSON escape.
QByteArray asciiJson(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    for (const QChar c : QString::fromUtf8(utf8)) {
        if (c.unicode() < 0x80)
            out.append(char(c.unicode()));
        else
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0')).toLatin1());
    }
    return out;
}

QHostAddress hostAddress(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive)
               ? QHostAddress(host)
               : QHostAddress(QHostAddress::LocalHost);
}

bool isLocalFile(const QString &host)
{
    return host.startsWith(QLatin1String("unix:"));
}

// An IPv6 address in brackets, so that its port reads apart from it.
QString shownAddress(const QString &host, int port)
{
    const QHostAddress address = hostAddress(host);
    const QString name = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return name + QLatin1Char(':') + QString::number(port);
}

} // namespace

void TMainForm::RemoteControl1Click(QObject *)
{
    if (remoteServer()) {
        stopRemote();
    } else {
        const StartupRequest &request = startupRequest();
        const bool named = request.listenPort >= 0;
        const QString host = named ? request.listenHost : QStringLiteral("127.0.0.1");
        const int port = named ? request.listenPort : remote::kDefaultPort;
        // Beyond this computer only when the operator says so here too: the
        // option may have been given long ago, by a desktop launcher.
        const bool beyond = !isLocalFile(host) && !hostAddress(host).isLoopback();
        const bool asked =
            !beyond ||
            platform().messageDlg(
                QStringLiteral("Remote control will listen on %1: anyone who can reach this "
                               "address can drive the instrument. Listen there?")
                    .arg(shownAddress(host, port)),
                MsgKind::Warning, {MsgButton::Yes, MsgButton::No}) == MsgButton::Yes;
        if (asked && !startRemote(host, port, request.listenAnyUser))
            platform().showMessage(QStringLiteral("Remote control could not start: ") +
                                   m_remoteProblem + QLatin1Char('.'));
    }
    RemoteControl1->setChecked(remoteServer() != nullptr);
}

bool TMainForm::startRemote(const QString &host, int port, bool anyUser)
{
    stopRemote();
    auto *server = new TRemoteServer(*m_remoteBridge, m_remoteBridge);
    server->setAnyUser(anyUser);
    QString error;
    const bool listening = isLocalFile(host)
                               ? server->listenLocal(host.mid(5), &error)
                               : server->listen(hostAddress(host), quint16(port), &error);
    if (!listening) {
        delete server;
        const QString where = isLocalFile(host) ? host : QStringLiteral("port %1").arg(port);
        m_remoteProblem = where + QLatin1Char(' ') +
                          (error.contains(QLatin1String("in use"), Qt::CaseInsensitive)
                               ? QStringLiteral("in use")
                               : QStringLiteral("not open (") + error + QLatin1Char(')'));
        std::fprintf(stderr, "vtlk40: remote control: %s on %s\n", qPrintable(m_remoteProblem),
                     qPrintable(host));
        RemoteControl1->setChecked(false);
        updateLinkStatus();
        return false;
    }
    m_remoteBridge->server = server;
    m_remoteProblem.clear();
    // Scripts and tests that asked for any free port learn it here.
    std::fprintf(stdout, "vtlk40: remote control listening on %s\n", qPrintable(server->where()));
    if (server->beyondLoopback())
        std::fprintf(stderr,
                     "vtlk40: warning: remote control on %s: anyone who can reach this address "
                     "can drive the instrument\n",
                     qPrintable(server->where()));
    if (anyUser)
        std::fprintf(stderr,
                     "vtlk40: warning: remote control open to every user of this computer\n");
    std::fflush(stdout);
    RemoteControl1->setChecked(true);
    updateLinkStatus();
    return true;
}

void TMainForm::stopRemote()
{
    if (!m_remoteBridge || !m_remoteBridge->server)
        return;
    TRemoteServer *server = std::exchange(m_remoteBridge->server, nullptr);
    server->close();
    server->deleteLater();
    RemoteControl1->setChecked(false);
    updateLinkStatus();
}

TRemoteServer *TMainForm::remoteServer() const
{
    return m_remoteBridge ? m_remoteBridge->server : nullptr;
}

bool TMainForm::remoteExposed() const
{
    const TRemoteServer *server = remoteServer();
    return server && (server->beyondLoopback() || server->anyUser());
}

QString TMainForm::remoteStatusSegment() const
{
    if (!m_remoteProblem.isEmpty())
        return QStringLiteral(" · remote: ") + m_remoteProblem;
    const TRemoteServer *server = remoteServer();
    if (!server)
        return {};
    // Where it listens is said whole when it is more than this computer's
    // loopback port: that is what the operator must see.
    QString text = QStringLiteral(" · remote: ");
    if (!server->localPath().isEmpty())
        text += server->where();
    else if (server->beyondLoopback())
        text += server->where() + QStringLiteral(" open to the network");
    else
        text += QStringLiteral("port %1").arg(server->port());
    if (server->anyUser())
        text += QStringLiteral(", any user");
    const int clients = server->clientCount();
    text += QStringLiteral(", %1 client%2").arg(clients).arg(clients == 1 ? "" : "s");
    if (const int refused = server->refusedCount())
        text += QStringLiteral(", %1 refused").arg(refused);
    return text;
}

QString TMainForm::remoteHeldReason() const
{
    if (m_terminated || !ComPort)
        return QStringLiteral("?link closed");
    if (DemoMode)
        return QStringLiteral("?link demonstration mode: no instrument");
    switch (linkState().condition()) {
    case LinkCondition::NotAnswering:
        return QStringLiteral("?link not answering");
    case LinkCondition::Unplugged:
        return QStringLiteral("?link unplugged");
    default:
        break;
    }
    if (m_readingBack || SuppressCommands)
        return QStringLiteral("?link read-back running");
    if (ExchangesHeld())
        return QStringLiteral("?link reconnecting: read-back due");
    return {};
}

QString TMainForm::panelLineReply(const QString &line) const
{
    if (line.trimmed().compare(QLatin1String(kSnapshotLine), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(asciiJson(snapshotBytes(snapshot(), true)));
    return QStringLiteral("?panel unknown line: %1 (the panel takes %2)")
        .arg(line.trimmed(), QLatin1String(kSnapshotLine));
}

void TMainForm::submitRemoteExchange(const QString &line,
                                     std::function<void(const QString &, bool)> done)
{
    // A line for the panel itself, never for the instrument (see
    // isPanelLine); answered from the record, also while the link is held.
    if (isPanelLine(line)) {
        done(panelLineReply(line), true);
        return;
    }
    // Refused at once rather than queued: a script must not wait on a link
    // that cannot answer, nor its line reach an instrument not yet read back.
    if (const QString held = remoteHeldReason(); !held.isEmpty()) {
        done(held, false);
        return;
    }
    if (const QString why = linkChangeRefusal(linkChangeOf(line)); !why.isEmpty()) {
        done(QStringLiteral("?link refused: ") + why, false);
        return;
    }
    const int number = ++m_remoteTag % 1000;
    const QString tag = QStringLiteral("remote %1 ").arg(number);
    const bool queued = m_commandQueue.add(line, [this, number, tag, done](const QString &text) {
        // Held since it was queued: not sent, said so.
        if (const QString held = remoteHeldReason(); !held.isEmpty()) {
            done(held, false);
            return;
        }
        m_responseSink->setLinePrefix(tag);
        const state::Origin origin{state::Source::Script, number};
        const std::optional<state::SettingKey> setting =
            state::settingOfHeader(QStringView(text).left(text.indexOf(u' ')));
        const QString reply = SendCommand(text.toUtf8());
        m_responseSink->setLinePrefix(QString());
        const bool written = LastCommandSent();
        if (setting && written) {
            m_record->queued(*setting, text.section(u' ', 1).trimmed(), origin);
            m_record->written(*setting);
        }
        // A garbled or echoed reply is the link's fault, not the instrument's answer.
        const ReplyFault fault = LastReplyFault();
        const bool answered = ComPort && !ComPort->TimedOut() &&
                              !(reply.isEmpty() && ExchangesHeld()) && fault == ReplyFault::None;
        // The script has its reply first; the panel then follows what the
        // line changed (one query of a setting it maps, else everything).
        done(answered                      ? reply
             : fault == ReplyFault::Echoed  ? QStringLiteral("?link the line came back echoed")
             : fault == ReplyFault::Garbled ? QStringLiteral("?link reply garbled")
                                            : QStringLiteral("?link no reply"),
             answered);
        followLine(text, origin, written, answered);
    });
    if (!queued) {
        done(QStringLiteral("?link read-back running"), false);
        return;
    }
    // A script waits for this reply before it sends its next line: the queue
    // is served now rather than on the event loop's next pass. Its order is
    // kept either way; a drain already running (a box it shows) takes it.
    if (m_processingTasks)
        wakeTaskTimer();
    else
        ProcessTasks();
}
