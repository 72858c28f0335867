// The command socket: the line protocol as a table against the session model,
// the server alone with a stand-in panel (client limit, a client that leaves
// mid-exchange, a flood), and the front panel on the simulator serving a
// script's lines through its queue.
#include <gtest/gtest.h>

#include "panelfixture.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSession.h"

#include "panel/CheckListBox.h"
#include "protocol/CommandSet.h"
#include "widgets/plussped.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace
{

// Feeds the chunks to a session whose instrument answers "<line>" at once.
std::string converse(const std::vector<std::string> &chunks)
{
    remote::Session session;
    std::string out;
    const auto answerAll = [&] {
        while (const auto line = session.startExchange(0))
            session.answer('<' + *line + '>');
        out += session.takeOutput();
    };
    for (const std::string &chunk : chunks) {
        std::string_view rest = chunk;
        while (!rest.empty()) {
            rest.remove_prefix(session.receive(rest));
            answerAll();
        }
    }
    answerAll();
    return out;
}

const std::string kTooLong = remote::errorLine(remote::LineError::TooLong) + '\n';
const std::string kControl = remote::errorLine(remote::LineError::ControlCharacter) + '\n';
const std::string kNotUtf8 = remote::errorLine(remote::LineError::NotUtf8) + '\n';

} // namespace

TEST(RemoteSession, LinesInRepliesOut)
{
    const std::string x1024(1024, 'x');
    const std::string x1025(1025, 'x');
    const std::string x3000(3000, 'x');
    const struct {
        const char *what;
        std::vector<std::string> in;
        std::string out;
    } cases[] = {
        {"LF ends a line", {"*IDN?\n"}, "<*IDN?>\n"},
        {"CR LF ends a line", {"*IDN?\r\n"}, "<*IDN?>\n"},
        {"a line split over reads", {"*ID", "N?\r", "\n"}, "<*IDN?>\n"},
        {"two lines in one read", {"A\nB\r\n"}, "<A>\n<B>\n"},
        {"no line end yet: no reply", {"*IDN?"}, ""},
        {"an empty line is a line", {"\n"}, "<>\n"},
        {"1024 characters pass", {x1024 + "\r\n"}, '<' + x1024 + ">\n"},
        {"1025 are refused, the next line is served",
         {x1025 + "\n*IDN?\n"},
         kTooLong + "<*IDN?>\n"},
        {"a long line over many reads is refused once",
         {x3000, x3000, "\n*IDN?\n"},
         kTooLong + "<*IDN?>\n"},
        {"a tab", {"A\tB\n"}, kControl},
        {"a NUL", {std::string("A\0B\n", 4)}, kControl},
        {"a CR inside the line", {"A\rB\n"}, kControl},
        {"DEL", {"\x7f\n"}, kControl},
        {"a byte that starts no character", {"\xff\n"}, kNotUtf8},
        {"an overlong form", {"\xc0\xaf\n"}, kNotUtf8},
        {"a surrogate", {"\xed\xa0\x80\n"}, kNotUtf8},
        {"a character cut short", {"\xe2\x82\n"}, kNotUtf8},
        {"well-formed UTF-8 passes", {"\xc2\xb5s\n"}, "<\xc2\xb5s>\n"},
        {"the connection stays after an error", {"\x01\nA\n", "B\n"}, kControl + "<A>\n<B>\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(converse(c.in), c.out) << c.what;
}

TEST(RemoteSession, AnErrorWaitsForTheReplyBeforeIt)
{
    remote::Session session;
    session.receive("A\n\x01\n");
    ASSERT_EQ(session.startExchange(0), std::optional<std::string>("A"));
    EXPECT_EQ(session.takeOutput(), "");
    EXPECT_EQ(session.startExchange(0), std::nullopt) << "one exchange out at a time";
    session.answer("ok");
    EXPECT_EQ(session.takeOutput(), "ok\n" + kControl);
}

TEST(RemoteSession, AClientThatDoesNotReadIsNoLongerRead)
{
    remote::Session session;
    std::string flood;
    for (int i = 0; i < 100; ++i)
        flood += "*IDN?\n";
    const std::size_t taken = session.receive(flood);
    EXPECT_EQ(taken, remote::kMaxPendingLines * 6);
    EXPECT_FALSE(session.wantsInput(0));
    // Replies it has not taken stop the exchanges too.
    EXPECT_EQ(session.startExchange(remote::kMaxUnsentBytes), std::nullopt);
    ASSERT_TRUE(session.startExchange(0));
    session.answer("r");
    EXPECT_TRUE(session.wantsInput(0));
    EXPECT_FALSE(session.wantsInput(remote::kMaxUnsentBytes));
}

// ---------------------------------------------------------------------------
// The server with a stand-in panel
// ---------------------------------------------------------------------------

namespace
{

struct StandInPanel : RemotePanel {
    void submitExchange(const QString &line, ReplyFunction done) override
    {
        lines.append(line);
        if (autoReply.isEmpty())
            waiting.push_back(std::move(done));
        else
            done(autoReply, true);
    }
    void remoteStateChanged() override {}

    QString autoReply = QStringLiteral("VTL,K40,40123,2.1.0-1.3.2");
    QStringList lines;
    std::vector<ReplyFunction> waiting;
};

class RemoteServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }

    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        return socket;
    }

    static QByteArray replyOf(QTcpSocket &socket, const QByteArray &line)
    {
        socket.write(line + '\n');
        serveUntil([&] { return socket.canReadLine(); });
        return socket.readLine();
    }

    StandInPanel panel;
    TRemoteServer server{panel};
};

} // namespace

TEST_F(RemoteServer, ClientsBeyondEightAreToldAndLetGo)
{
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < remote::kMaxClients; ++i)
        clients.push_back(connectClient());
    ASSERT_TRUE(serveUntil([&] { return server.clientCount() == remote::kMaxClients; }));
    auto ninth = connectClient();
    ASSERT_TRUE(serveUntil([&] {
        return ninth->canReadLine() || ninth->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(ninth->readLine().toStdString(), remote::tooManyClientsLine() + '\n');
    EXPECT_TRUE(serveUntil([&] { return ninth->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.clientCount(), remote::kMaxClients);
    for (auto &client : clients)
        EXPECT_EQ(replyOf(*client, "*IDN?"), "VTL,K40,40123,2.1.0-1.3.2\n");
}

TEST_F(RemoteServer, AClientThatLeavesMidExchangeLosesOnlyItsReply)
{
    panel.autoReply.clear();
    auto leaving = connectClient();
    leaving->write(":PULS1:DEL 0.000001\n");
    ASSERT_TRUE(serveUntil([&] { return panel.waiting.size() == 1; }));
    leaving->abort();
    ASSERT_TRUE(serveUntil([&] { return server.clientCount() == 0; }));
    panel.waiting.front()("ok", true); // the instrument's reply comes after all

    auto staying = connectClient();
    staying->write("*IDN?\n");
    ASSERT_TRUE(serveUntil([&] { return panel.waiting.size() == 2; }));
    panel.waiting.back()("VTL,K40", true);
    ASSERT_TRUE(serveUntil([&] { return staying->canReadLine(); }));
    EXPECT_EQ(staying->readLine(), "VTL,K40\n");
    // A reply for a server gone is dropped too (Remote Control switched off).
}

TEST_F(RemoteServer, AFloodThatIsNotReadIsHeldBackAndOthersAreServed)
{
    panel.autoReply = QString(1000, u'r');
    auto flooder = connectClient();
    flooder->setReadBufferSize(1024); // it takes almost nothing of its replies
    ASSERT_TRUE(flooder->waitForConnected(5000));
    constexpr int kLines = 50000;
    QByteArray flood;
    for (int i = 0; i < kLines; ++i)
        flood += "*IDN?\n";
    flooder->write(flood);
    // Until nothing moves: the replies it does not take stop its exchanges.
    qsizetype before = -1;
    for (int round = 0; round < 50 && panel.lines.size() != before; ++round) {
        before = panel.lines.size();
        serveUntil([] { return false; }, 200);
    }
    EXPECT_LT(panel.lines.size(), kLines);
    const qsizetype held = panel.lines.size();

    panel.autoReply = QStringLiteral("ok");
    auto other = connectClient();
    EXPECT_EQ(replyOf(*other, ":PULS2:WIDT 0.000000100"), "ok\n");
    EXPECT_EQ(panel.lines.size(), held + 1) << "only the other client's line went out";
}

// ---------------------------------------------------------------------------
// The front panel on the simulator
// ---------------------------------------------------------------------------

class RemotePanelOnSimulator : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        if (HasFatalFailure())
            return;
        ChannelCount = kPanelChannels;
        form->Initialize(); // the settings image the follow-ups update
        ASSERT_TRUE(form->startRemote(QStringLiteral("127.0.0.1"), 0));
        ASSERT_NE(form->remoteServer(), nullptr);
        client.connectToHost(QHostAddress::LocalHost, form->remoteServer()->port());
        ASSERT_TRUE(waitFor([&] { return form->remoteServer()->clientCount() == 1; }));
        clearWire();
    }

    QString ask(const QByteArray &line)
    {
        client.write(line + "\r\n");
        if (!waitFor([&] { return client.canReadLine(); }, 10000))
            return QStringLiteral("(no reply)");
        return QString::fromUtf8(client.readLine()).chopped(1);
    }

    QTcpSocket client;
};

TEST_F(RemotePanelOnSimulator, AScriptsSettingIsSentAndThePanelShowsIt)
{
    EXPECT_EQ(ask(":PULS1:DEL 0.000001"), "ok");
    // The setting's channel is read back after it, and the panel shows it.
    ASSERT_TRUE(waitFor([&] { return ChannelStates[1].Delay > 0.9e-6; }));
    const QStringList wire = newWireLines();
    ASSERT_FALSE(wire.isEmpty());
    EXPECT_EQ(wire.front(), ":PULS1:DEL 0.000001");
    EXPECT_TRUE(wire.contains(":PULS1:DEL?"));
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[1]->value(), 1e-6);
    EXPECT_TRUE(form->settingsImage().contains(":PULS1:DEL 1E-6"));
    EXPECT_EQ(form->settingsImage().size(), 1 + 4 + 20 + 6 * 13) << "replaced, not added";
    // The terminal tells the script's line from the operator's.
    EXPECT_TRUE(form->ResponseList->toPlainText().contains(
        QRegularExpression(QStringLiteral("^remote \\d+ \\(.*\\) :PULS1:DEL 0.000001$"),
                           QRegularExpression::MultilineOption)));

    // A query is answered exactly as the instrument answers it.
    EXPECT_EQ(ask(":PULS1:DEL?"), "0.000001000");
    EXPECT_EQ(ask(":PULS9:XYZ 1").left(1), "?");

    // A recall is followed by the full read-back, as the panel's own.
    clearWire();
    EXPECT_EQ(ask("*RCL 0"), "ok");
    QStringList after;
    EXPECT_TRUE(waitFor([&] {
        after += newWireLines();
        return after.size() >= 1 + 99;
    }));
    EXPECT_EQ(after.value(0), "*RCL 0");
    EXPECT_EQ(after.value(1), "*IDN?");

    // A script's Run turns the button as a click does, before any poll.
    ASSERT_TRUE(waitFor([&] { return form->CommandCount() == 0; }));
    form->StatusTimer->stop();
    EXPECT_EQ(form->RunStopbtn->text(), "Run");
    EXPECT_EQ(ask(":puls0:stat on"), "ok");
    EXPECT_TRUE(waitFor([&] { return form->RunStopbtn->text() == "Stop"; }));
    EXPECT_EQ(ask(":PULS0:STAT 0"), "ok");
    EXPECT_TRUE(waitFor([&] { return form->RunStopbtn->text() == "Run"; }));
}

TEST_F(RemotePanelOnSimulator, AScriptThatFloodsWithoutReadingHoldsUpNoOther)
{
    // A separate process in effect: a blocking socket in its own thread that
    // sends for ever and never reads.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(form->remoteServer()->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
        const std::string lines = [] {
            std::string s;
            for (int i = 0; i < 100; ++i)
                s += "*IDN?\n";
            return s;
        }();
        while (!stop && ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    ASSERT_TRUE(waitFor([&] { return form->remoteServer()->clientCount() == 2; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ask(":PULS0:RES?"), "4") << i;
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    flooder.join();
    ::close(fd);
}

TEST_F(RemotePanelOnSimulator, StatusLineAndAPortInUse)
{
    const quint16 port = form->remoteServer()->port();
    EXPECT_TRUE(form->LinkStatusLabel->toolTip().contains(
        QStringLiteral("remote: port %1, 1 client").arg(port)));
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    form->stopRemote();
    EXPECT_FALSE(form->LinkStatusLabel->toolTip().contains(QStringLiteral("remote:")));
    EXPECT_FALSE(form->startRemote(QStringLiteral("127.0.0.1"), holder.serverPort()));
    EXPECT_EQ(form->remoteServer(), nullptr);
    EXPECT_FALSE(form->RemoteControl1->isChecked());
    EXPECT_TRUE(form->LinkStatusLabel->toolTip().contains(
        QStringLiteral("remote: port %1 in use").arg(holder.serverPort())));
    // Beyond this computer only when named, and then with a warning.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(form->startRemote(QStringLiteral("0.0.0.0"), 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "warning: remote control on 0.0.0.0: anyone who can reach this address"),
              std::string::npos);
    // The panel itself keeps working.
    form->QueuedCommandToPort(QStringLiteral(":PULS2:WIDT 0.000000100"));
    EXPECT_TRUE(waitFor([&] { return newWireLines().contains(":PULS2:WIDT 0.000000100"); }));
}

TEST_F(RemotePanelOnSimulator, AnUnpluggedInstrumentIsSaidAtOnce)
{
    sim.stop();
    // The first line finds the device gone; the next is refused before the queue.
    EXPECT_TRUE(ask("*IDN?").startsWith(QStringLiteral("?link")));
    EXPECT_EQ(ask("*IDN?"), "?link unplugged");
    // The status line holds the whole state, the socket's part too, set
    // smaller rather than cut at the window's edge.
    const QLabel &status = *form->LinkStatusLabel;
    EXPECT_TRUE(status.text().endsWith(QStringLiteral("unplugged — waiting for the instrument · "
                                                      "remote: port %1, 1 client")
                                           .arg(form->remoteServer()->port())))
        << status.text().toStdString();
    EXPECT_LE(status.fontMetrics().horizontalAdvance(status.text()), status.width());
}
