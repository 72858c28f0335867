// Remote control: the command socket through which scripts share the
// instrument with the panel. A script's line is one more exchange in the
// command queue, so it takes its turn with the operator's edits and the
// status poll; the panel follows what it changed as it follows the
// terminal's lines (VTLK40_Main_Record.cpp).
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/ResponseListSink.h"
#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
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
        startRemote(request.listenHost, request.listenPort);
}

void TMainForm::RemoteControl1Click(QObject *)
{
    if (remoteServer()) {
        stopRemote();
    } else {
        const StartupRequest &request = startupRequest();
        const bool named = request.listenPort >= 0;
        if (!startRemote(named ? request.listenHost : QStringLiteral("127.0.0.1"),
                         named ? request.listenPort : remote::kDefaultPort))
            platform().showMessage(QStringLiteral("Remote control could not start: ") +
                                   m_remoteProblem + QLatin1Char('.'));
    }
    RemoteControl1->setChecked(remoteServer() != nullptr);
}

bool TMainForm::startRemote(const QString &host, int port)
{
    stopRemote();
    const QHostAddress address = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive)
                                     ? QHostAddress(host)
                                     : QHostAddress(QHostAddress::LocalHost);
    auto *server = new TRemoteServer(*m_remoteBridge, m_remoteBridge);
    QString error;
    if (!server->listen(address, quint16(port), &error)) {
        delete server;
        m_remoteProblem = QStringLiteral("port %1 %2")
                              .arg(port)
                              .arg(error.contains(QLatin1String("in use"), Qt::CaseInsensitive)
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
    std::fprintf(stdout, "vtlk40: remote control listening on %s:%u\n",
                 qPrintable(address.toString()), unsigned(server->port()));
    if (!address.isLoopback())
        std::fprintf(stderr,
                     "vtlk40: warning: remote control on %s: anyone who can reach this address "
                     "can drive the instrument\n",
                     qPrintable(address.toString()));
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

QString TMainForm::remoteStatusSegment() const
{
    if (!m_remoteProblem.isEmpty())
        return QStringLiteral(" · remote: ") + m_remoteProblem;
    const TRemoteServer *server = remoteServer();
    if (!server)
        return {};
    const int clients = server->clientCount();
    return QStringLiteral(" · remote: port %1, %2 client%3")
        .arg(server->port())
        .arg(clients)
        .arg(clients == 1 ? QString() : QStringLiteral("s"));
}

QString TMainForm::remoteHeldReason() const
{
    if (m_terminated || !ComPort)
        return QStringLiteral("?link closed");
    if (DemoMode)
        return QStringLiteral("?link demonstration mode: no instrument");
    switch (m_link.condition()) {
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

void TMainForm::submitRemoteExchange(const QString &line,
                                     std::function<void(const QString &, bool)> done)
{
    // Refused at once rather than queued: a script must not wait on a link
    // that cannot answer, nor its line reach an instrument not yet read back.
    if (const QString held = remoteHeldReason(); !held.isEmpty()) {
        done(held, false);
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
        const bool answered =
            !(!ComPort || ComPort->TimedOut() || (reply.isEmpty() && ExchangesHeld()));
        // The script has its reply first; the panel then follows what the
        // line changed (one query of a setting it maps, else everything).
        done(answered ? reply : QStringLiteral("?link no reply"), answered);
        followLine(text, origin, written, answered);
    });
    if (!queued) {
        done(QStringLiteral("?link read-back running"), false);
        return;
    }
    wakeTaskTimer();
}
