// The command socket: the line protocol as a table against the session model,
// the server alone with a stand-in panel (client limit, a client that leaves
// mid-exchange, a flood), and the front panel on the simulator serving a
// script's lines through its queue.
#include <gtest/gtest.h>

#include "panelfixture.h"
#include "remote/RemoteAccess.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSession.h"

#include "panel/CheckListBox.h"
#include "platform/CommandLine.h"
#include "protocol/CommandSet.h"
#include "widgets/plussped.h"

#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include "widgets/TerminalList.h"
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace
{

// Feeds the chunks to a session whose instrument answers "<line>" at once;
// ended: the client then ends its input.
std::string converse(const std::vector<std::string> &chunks, bool ended = false)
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
    if (ended)
        session.endInput();
    answerAll();
    return out;
}

const std::string kTooLong = remote::errorLine(remote::LineError::TooLong) + '\n';
const std::string kControl = remote::errorLine(remote::LineError::ControlCharacter) + '\n';
const std::string kNotAscii = remote::errorLine(remote::LineError::NotAscii) + '\n';
const std::string kNotEnded = remote::errorLine(remote::LineError::NotEnded) + '\n';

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
        {"UTF-8 text", {"\xc2\xb5s\n"}, kNotAscii},
        {"a right-to-left override after a query", {"*IDN?\xe2\x80\xae\n"}, kNotAscii},
        {"a byte that starts no character", {"\xff\n"}, kNotAscii},
        {"the connection stays after an error", {"\x01\nA\n", "B\n"}, kControl + "<A>\n<B>\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(converse(c.in), c.out) << c.what;

    // The client ended its input: what it sent is answered all the same.
    const struct {
        const char *what;
        std::string in, out;
    } ends[] = {
        {"three lines, then the end", "A\nB\nC\n", "<A>\n<B>\n<C>\n"},
        {"nothing at all", "", ""},
        {"a fragment with no line end is not sent", "A\n:PULS1:DEL 0.00", "<A>\n" + kNotEnded},
        {"an overlong fragment is said once", "A\n" + x3000, "<A>\n" + kNotEnded},
    };
    for (const auto &c : ends)
        EXPECT_EQ(converse({c.in}, true), c.out) << c.what;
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

TEST(RemoteAccess, WhoIsLetIn)
{
    using remote::Admission;
    constexpr unsigned kPanel = 1000, kOther = 1001;
    constexpr int kFull = remote::kMaxClients;
    const struct {
        const char *what;
        remote::PeerFacts peer;
        bool anyUser;
        int clients;
        Admission admission;
    } cases[] = {
        {"the panel's own user", {kPanel, true}, false, 0, Admission::Accept},
        {"the panel's own user, places taken",
         {kPanel, true},
         false,
         kFull,
         Admission::RefuseTooMany},
        {"another user", {kOther, true}, false, 0, Admission::RefuseOtherUser},
        {"another user, before the count",
         {kOther, true},
         false,
         kFull,
         Admission::RefuseOtherUser},
        {"another user, every user let in", {kOther, true}, true, 0, Admission::Accept},
        {"root is another user too", {0u, true}, false, 0, Admission::RefuseOtherUser},
        {"owner not found on this computer",
         {std::nullopt, true},
         false,
         0,
         Admission::RefuseUnknownOwner},
        {"owner not found, every user let in", {std::nullopt, true}, true, 0, Admission::Accept},
        {"another computer", {std::nullopt, false}, false, 0, Admission::Accept},
        {"another computer, places taken",
         {std::nullopt, false},
         false,
         kFull,
         Admission::RefuseTooMany},
    };
    for (const auto &c : cases)
        EXPECT_EQ(remote::admit(c.peer, kPanel, c.anyUser, c.clients), c.admission) << c.what;
}

TEST(RemoteAccess, TheOwnerOfAConnectionsFarEnd)
{
    // /proc/net/tcp as the kernel writes it: 127.0.0.1:41234 -> 127.0.0.1:5025, uid 1000.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:13A9 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
        "0 100 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:A0D2 0100007F:13A9 01 00000000:00000000 00:00000000 00000000  1000        "
        "0 101 1 0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:13A9 0100007F:A0D2 01 00000000:00000000 00:00000000 00000000     0        "
        "0 102 1 0000000000000000 20 4 30 10 -1\n";
    EXPECT_EQ(remote::uidInProcNetTcp(table, "0100007F:A0D2", "0100007F:13A9"), 1000u);
    EXPECT_EQ(remote::uidInProcNetTcp(table, "0100007F:13A9", "0100007F:A0D2"), 0u);
    EXPECT_EQ(remote::uidInProcNetTcp(table, "0100007F:A0D3", "0100007F:13A9"), std::nullopt);

    // A real connection of this process: its own user is found, over IPv4
    // and over a dual-stack listener (the far end shows as ::ffff:127.0.0.1).
    for (const QHostAddress &listen :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::Any)}) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(listen, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(serveUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket *accepted = server.nextPendingConnection();
        sockaddr_storage far{}, near{};
        socklen_t farSize = sizeof far, nearSize = sizeof near;
        const int fd = int(accepted->socketDescriptor());
        ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr *>(&far), &farSize), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&near), &nearSize), 0);
        EXPECT_EQ(remote::localPeerUid(reinterpret_cast<sockaddr *>(&far),
                                       reinterpret_cast<sockaddr *>(&near)),
                  ::geteuid())
            << listen.toString().toStdString();
    }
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

    // A plain descriptor: unlike a Qt socket it can end its input alone.
    int rawClient()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }

    // What fd receives until the server ends the connection.
    std::string readToEnd(int fd, const std::function<void()> &meanwhile = {})
    {
        std::string got;
        const bool ended = serveUntil([&] {
            if (meanwhile)
                meanwhile();
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, std::size_t(n));
            return n == 0;
        });
        EXPECT_TRUE(ended) << "the server closed the connection";
        return got;
    }

    StandInPanel panel;
    TRemoteServer server{panel};
};

} // namespace

TEST_F(RemoteServer, AClientThatEndsItsInputGetsEveryReplyThenTheEnd)
{
    const std::string three =
        ":PULS2:DEL 0.000000100\n:PULS3:DEL 0.000000200\n:PULS4:DEL 0.000000300\n";
    // The instrument answering at once, and answering each line later.
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "answered later" : "answered at once");
        panel.autoReply = later ? QString() : QStringLiteral("ok");
        panel.lines.clear();
        const int fd = rawClient();
        ASSERT_EQ(::send(fd, three.data(), three.size(), MSG_NOSIGNAL), ssize_t(three.size()));
        ::shutdown(fd, SHUT_WR);
        const std::string got = readToEnd(fd, [&] {
            if (!panel.waiting.empty()) {
                const auto done = std::move(panel.waiting.front());
                panel.waiting.erase(panel.waiting.begin());
                done(QStringLiteral("ok"), true);
            }
        });
        EXPECT_EQ(got, "ok\nok\nok\n");
        EXPECT_EQ(panel.lines, QStringList({":PULS2:DEL 0.000000100", ":PULS3:DEL 0.000000200",
                                            ":PULS4:DEL 0.000000300"}));
        EXPECT_TRUE(serveUntil([&] { return server.clientCount() == 0; }));
        ::close(fd);
    }
}

TEST_F(RemoteServer, AnotherUsersClientIsRefusedAndCounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user (nobody)";
    // The client is a child process that becomes nobody before it makes its
    // socket, as `runuser -u nobody` would; it passes back what it read.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const quint16 port = server.port();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        (void)::send(fd, ":PULS0:STAT ON\n", 15, MSG_NOSIGNAL);
        char buffer[512];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            (void)!::write(pipeFds[1], buffer, std::size_t(n));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    std::string got;
    EXPECT_TRUE(serveUntil([&] {
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, std::size_t(n));
        return n == 0;
    }));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(got, remote::refusalLine(remote::Admission::RefuseOtherUser) + '\n');
    EXPECT_TRUE(panel.lines.isEmpty()) << "nothing of it reached the instrument";
    EXPECT_EQ(server.refusedCount(), 1);
    EXPECT_EQ(server.clientCount(), 0);

    // Let in when the operator said every user may.
    server.setAnyUser(true);
    auto own = connectClient();
    EXPECT_EQ(replyOf(*own, "*IDN?"), "VTL,K40,40123,2.1.0-1.3.2\n");
}

TEST(RemoteLocalSocket, PrivateToItsUserAndNeverOverAnotherFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k40"));
    StandInPanel panel;
    QString error;
    {
        TRemoteServer server(panel);
        ASSERT_TRUE(server.listenLocal(path, &error)) << error.toStdString();
        EXPECT_EQ(server.where(), QStringLiteral("unix:") + path);
        EXPECT_FALSE(server.beyondLoopback());
        struct stat file {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &file), 0);
        EXPECT_TRUE(S_ISSOCK(file.st_mode));
        EXPECT_EQ(file.st_mode & 0777, 0600u) << "this user's alone";
        QLocalSocket client;
        client.connectToServer(path);
        client.write("*IDN?\n");
        ASSERT_TRUE(serveUntil([&] { return client.canReadLine(); }));
        EXPECT_EQ(client.readLine(), "VTL,K40,40123,2.1.0-1.3.2\n");
        // A second server finds the path taken by a live one.
        TRemoteServer second(panel);
        EXPECT_FALSE(second.listenLocal(path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("in use")));
    }
    EXPECT_FALSE(QFile::exists(path)) << "removed when it stops";

    // A socket file left by a run that ended without removing it is replaced.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    TRemoteServer again(panel);
    EXPECT_TRUE(again.listenLocal(path, &error)) << error.toStdString();
    again.close();

    // Any other file is left alone.
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_FALSE(again.listenLocal(path, &error));
    EXPECT_TRUE(QFile::exists(path));
}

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
    EXPECT_EQ(server.refusedCount(), 1);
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
    // Its end looks like a half-close until the reply finds nobody: it is
    // let go once its reply is due.
    serveUntil([] { return false; }, 100);
    panel.waiting.front()("ok", true); // the instrument's reply comes after all
    ASSERT_TRUE(serveUntil([&] { return server.clientCount() == 0; }));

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
    // Short replies: the kernel's buffers would take megabytes of them, so
    // only counting what they hold for the client stops it.
    panel.autoReply = QStringLiteral("VTL,K40,40123,2.1.0-1.3.2");
    auto flooder = connectClient();
    flooder->setReadBufferSize(1024); // it takes almost nothing of its replies
    ASSERT_TRUE(flooder->waitForConnected(5000));
    constexpr int kLines = 100000;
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
    // The client's receive buffer and 64 KiB in the server's send queue:
    // some thousands of replies, not the whole flood.
    EXPECT_LT(panel.lines.size(), 20000);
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
    // Read back, so not an edit of the operator's waiting for Enter.
    EXPECT_FALSE(form->editPending(form->ChDelayAdj[1]));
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

TEST_F(RemotePanelOnSimulator, StatusLineExposureAndAPortInUse)
{
    const quint16 port = form->remoteServer()->port();
    EXPECT_TRUE(form->LinkStatusLabel->toolTip().contains(
        QStringLiteral("remote: port %1, 1 client").arg(port)));
    // Refusals are counted where the operator sees them.
    std::vector<std::unique_ptr<QTcpSocket>> more;
    for (int i = 0; i < remote::kMaxClients; ++i) {
        more.push_back(std::make_unique<QTcpSocket>());
        more.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    EXPECT_TRUE(waitFor([&] {
        return form->LinkStatusLabel->toolTip().contains(
            QStringLiteral("remote: port %1, 8 clients, 1 refused").arg(port));
    })) << form->LinkStatusLabel->toolTip().toStdString();
    more.clear();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    form->stopRemote();
    EXPECT_FALSE(form->LinkStatusLabel->toolTip().contains(QStringLiteral("remote:")));
    EXPECT_FALSE(form->startRemote(QStringLiteral("127.0.0.1"), holder.serverPort()));
    EXPECT_EQ(form->remoteServer(), nullptr);
    EXPECT_FALSE(form->RemoteControl1->isChecked());
    EXPECT_TRUE(form->LinkStatusLabel->toolTip().contains(
        QStringLiteral("remote: port %1 in use").arg(holder.serverPort())));
    // Beyond this computer only when named, and then with a warning: on
    // stderr, and in the window in the warning colour.
    const QColor plain = form->LinkStatusLabel->palette().color(QPalette::WindowText);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(form->startRemote(QStringLiteral("0.0.0.0"), 0));
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find(
            "warning: remote control on 0.0.0.0:" + std::to_string(form->remoteServer()->port()) +
            ": anyone who can reach this address"),
        std::string::npos);
    const QLabel &status = *form->LinkStatusLabel;
    EXPECT_TRUE(status.toolTip().contains(
        QStringLiteral("remote: 0.0.0.0:%1 open to the network, 0 clients")
            .arg(form->remoteServer()->port())))
        << status.toolTip().toStdString();
    const QColor warning = status.palette().color(QPalette::WindowText);
    EXPECT_NE(warning, plain);
    // Every user let in is a warning too; loopback for the operator alone is not.
    EXPECT_TRUE(form->startRemote(QStringLiteral("127.0.0.1"), 0, true));
    EXPECT_TRUE(status.toolTip().contains(QStringLiteral(", any user, 0 clients")));
    EXPECT_EQ(status.palette().color(QPalette::WindowText), warning);
    EXPECT_TRUE(form->startRemote(QStringLiteral("127.0.0.1"), 0));
    EXPECT_EQ(status.palette().color(QPalette::WindowText), plain);
    // IPv6 addresses in brackets, where this computer has IPv6.
    testing::internal::CaptureStdout();
    if (form->startRemote(QStringLiteral("::1"), 0))
        EXPECT_NE(
            testing::internal::GetCapturedStdout().find(QStringLiteral("listening on [::1]:%1\n")
                                                            .arg(form->remoteServer()->port())
                                                            .toStdString()),
            std::string::npos);
    else
        testing::internal::GetCapturedStdout();

    // Tools > Remote Control asks before it listens beyond this computer.
    StartupRequest request;
    request.listenHost = QStringLiteral("0.0.0.0");
    request.listenPort = 0;
    setStartupRequest(request);
    form->stopRemote();
    platform.answers = {MsgButton::No};
    form->RemoteControl1Click(form->RemoteControl1);
    EXPECT_EQ(form->remoteServer(), nullptr) << "declined: not listening";
    ASSERT_FALSE(platform.messages.isEmpty());
    EXPECT_TRUE(platform.messages.last().startsWith(
        QStringLiteral("Remote control will listen on 0.0.0.0:0: anyone who can reach")));
    platform.answers = {MsgButton::Yes};
    form->RemoteControl1Click(form->RemoteControl1);
    EXPECT_NE(form->remoteServer(), nullptr);
    EXPECT_TRUE(form->RemoteControl1->isChecked());
    setStartupRequest(StartupRequest{});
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
