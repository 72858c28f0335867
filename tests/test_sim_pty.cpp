// The simulator over a real pseudo-terminal: the binary through SimProcess,
// and the in-process server on its own thread.

#include <gtest/gtest.h>

#include "simulator/SimProcess.h"
#include "simulator/SimServer.h"

#include "otheruser.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace sim;
using namespace std::chrono_literals;

namespace
{

constexpr auto kReplyTimeout = 2000ms;

// A client end of the port as the program opens it: raw, no controlling tty.
class Port
{
public:
    explicit Port(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd >= 0) {
            termios tio{};
            tcgetattr(m_fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Port()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    void send(const QByteArray &bytes)
    {
        ASSERT_EQ(write(m_fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    // Reads until a CR arrives or the time runs out; hungUp tells whether
    // the other end went away.
    QByteArray readReply(std::chrono::milliseconds timeout = kReplyTimeout, bool *hungUp = nullptr)
    {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!got.endsWith('\r')) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                break;
            char buf[256];
            const ssize_t n = read(m_fd, buf, sizeof buf);
            if (n <= 0) {
                if (hungUp)
                    *hungUp = true;
                break;
            }
            got.append(buf, n);
        }
        return got;
    }

    QByteArray exchange(const QByteArray &line)
    {
        send(line + "\r\n");
        return readReply();
    }

private:
    int m_fd = -1;
};

} // namespace

TEST(SimPty, BinaryAnswersEachLineWithOneCrTerminatedReplyAndKeepsATranscript)
{
    QTemporaryDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.start(dir.path(), 5, {"--model", "K41"})) << sim.errorOutput().toStdString();
    EXPECT_TRUE(sim.devicePath().startsWith("/dev/pts/")) << sim.devicePath().toStdString();
    EXPECT_EQ(QFileInfo(sim.linkPath()).symLinkTarget(), sim.devicePath());
    {
        Port port(sim.linkPath());
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(port.exchange("*IDN?"), "VTL,K41,40123,2.1.0-1.3.2\r");
        EXPECT_EQ(port.exchange(":PULS1:DEL 0.000000100"), "ok\r");
        port.send(":PULS1:DEL?\n"); // a hand terminal's LF alone
        EXPECT_EQ(port.readReply(), "0.000000100\r");
        // Taken for exclusive use and closed without giving it back, as a
        // crashed program leaves it.
        ioctl(port.fd(), TIOCEXCL);
    }
    // Closed and opened again, as the program does after a hang-up.
    Port again(sim.linkPath());
    ASSERT_TRUE(again.isOpen());
    int exclusive = 1;
    for (int i = 0; i < 100 && exclusive; ++i) {
        QThread::msleep(10);
        ioctl(again.fd(), TIOCGEXCL, &exclusive);
    }
    EXPECT_EQ(exclusive, 0) << "a dead client's exclusive use would lock the next one out";
    EXPECT_EQ(again.exchange("*ERS?"), "0\r");
    again.send(QByteArray("bad\x01line\r\n"));
    EXPECT_EQ(again.readReply(), "?1 unknown command\r");

    EXPECT_EQ(sim.transcriptLines(), (QStringList{"*IDN?", ":PULS1:DEL 0.000000100", ":PULS1:DEL?",
                                                  "*ERS?", "bad\\x01line"}));
    sim.stop();
    EXPECT_FALSE(QFileInfo::exists(sim.linkPath()) || QFileInfo(sim.linkPath()).isSymLink());
}

TEST(SimPty, SilentRecordsButNeverAnswers)
{
    QTemporaryDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.start(dir.path(), 3, {"--silent"}));
    Port port(sim.linkPath());
    port.send("*IDN?\r\n");
    EXPECT_EQ(port.readReply(300ms), "");
    EXPECT_EQ(sim.transcriptLines(), QStringList{"*IDN?"});
}

TEST(SimPty, DisconnectAfterHangsUpAndRemovesTheLink)
{
    QTemporaryDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.start(dir.path(), 5, {"--disconnect-after", "2"}));
    Port port(sim.linkPath());
    EXPECT_EQ(port.exchange("*ERS?"), "0\r");
    EXPECT_EQ(port.exchange("*ERS?"), "0\r"); // the second line is still answered
    bool hungUp = false;
    EXPECT_EQ(port.readReply(kReplyTimeout, &hungUp), "");
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(sim.process().waitForFinished(2000));
    EXPECT_FALSE(QFileInfo(sim.linkPath()).isSymLink());
}

TEST(SimPty, MisbehaviourGarbageAndMissingTerminator)
{
    QTemporaryDir dir;
    SimProcess garbage;
    ASSERT_TRUE(garbage.start(dir.path(), 6, {"--garbage"}));
    Port port(garbage.linkPath());
    const QByteArray reply = port.exchange("*IDN?");
    EXPECT_TRUE(reply.endsWith('\r'));
    EXPECT_EQ(reply.count('\r'), 1);
    EXPECT_TRUE(reply.contains('\0'));

    SimProcess bare;
    ASSERT_TRUE(bare.start(dir.path(), 7, {"--no-terminator", "--delay-ms", "100"}));
    Port port2(bare.linkPath());
    port2.send("*ERS?\r\n");
    EXPECT_EQ(port2.readReply(50ms), ""); // not yet: answers late
    EXPECT_EQ(port2.readReply(500ms), "0");
}

TEST(SimPty, InProcessServerOnItsOwnThread)
{
    QTemporaryDir dir;
    SimOptions options;
    options.portDir = dir.path();
    options.com = 9;
    options.instrument.echo = true;
    SimServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    {
        Port port(server.linkPath());
        QByteArray reply = port.exchange("*ERS?");
        if (reply.count('\r') < 2) // the echo's own CR may end the first read
            reply += port.readReply();
        EXPECT_EQ(reply, "*ERS?\r\n0\r");
    }
    EXPECT_EQ(server.receivedLines(), QByteArrayList{"*ERS?"});
    server.stop();
    EXPECT_FALSE(QFileInfo(server.linkPath()).isSymLink());
}

namespace
{

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM").
long statusKb(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

// A client that floods the line and reads replies only when it cannot write
// any more: the simulator must stop reading while its replies wait, keep no
// transcript in memory, and stay at the size it had before.
TEST(SimPty, AFloodWithUnreadRepliesLeavesMemoryFlat)
{
    QTemporaryDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.start(dir.path(), 5)) << sim.errorOutput().toStdString();
    Port port(sim.linkPath());
    ASSERT_TRUE(port.isOpen());
    ASSERT_EQ(port.exchange("*ERS?"), "0\r");
    const qint64 pid = sim.process().processId();
    const long before = statusKb(pid, "VmRSS");
    ASSERT_GT(before, 0);

    constexpr int kLines = 300'000;
    const QByteArray line = "*ERS?\r\n";
    QByteArray flood;
    for (int i = 0; i < 1000; ++i)
        flood += line;
    ::fcntl(port.fd(), F_SETFL, ::fcntl(port.fd(), F_GETFL) | O_NONBLOCK);
    qsizetype written = 0, replies = 0;
    const qsizetype total = qsizetype(kLines) * line.size();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (replies < kLines && std::chrono::steady_clock::now() < deadline) {
        pollfd p{port.fd(), short(POLLIN | (written < total ? POLLOUT : 0)), 0};
        ASSERT_GE(::poll(&p, 1, 1000), 0);
        if (p.revents & POLLOUT) {
            const qsizetype offset = written % flood.size();
            const qsizetype size = std::min(flood.size() - offset, total - written);
            const ssize_t n = ::write(port.fd(), flood.constData() + offset, size_t(size));
            if (n > 0)
                written += n;
            continue; // replies wait while the client can still write
        }
        char buf[65536];
        const ssize_t n = ::read(port.fd(), buf, sizeof buf);
        if (n > 0)
            replies += std::count(buf, buf + n, '\r');
    }
    EXPECT_EQ(replies, kLines);
    [[maybe_unused]] const long peak = statusKb(pid, "VmHWM");
#ifndef __SANITIZE_ADDRESS__ // its quarantine keeps freed memory resident
    EXPECT_LT(peak - before, 8 * 1024) << "KiB before " << before << ", peak " << peak;
#endif
    EXPECT_EQ(sim.transcriptLines().size(), kLines + 1) << "every line streamed to the file";
}

TEST(SimPty, FaultControlHangsUpComesBackPowerCyclesAndDumps)
{
    QTemporaryDir dir;
    SimProcess sim;
    const QString fifo = dir.filePath("control");
    ASSERT_TRUE(sim.start(dir.path(), 5, {"--control", fifo}));
    const auto control = [&](const QByteArray &line) {
        QFile f(fifo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line + '\n');
    };
    const auto dump = [&](const QString &name) {
        const QString path = dir.filePath(name);
        control("dump " + QFile::encodeName(path));
        for (int i = 0; i < 200 && !QFileInfo::exists(path); ++i)
            QThread::msleep(10);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QJsonDocument::fromJson(f.readAll()).object();
    };
    {
        Port port(sim.linkPath());
        EXPECT_EQ(port.exchange(":PULS2:DEL 0.000000100"), "ok\r");
        EXPECT_EQ(port.exchange(":PULS0:STAT ON"), "ok\r");
        const QJsonObject before = dump("before.json");
        EXPECT_EQ(before["settings"].toObject()[":PULS2:DEL"].toString(), "0.000000100");
        EXPECT_TRUE(before["running"].toBool());
        EXPECT_EQ(before["linesReceived"].toInt(), 2);

        control("serial 99999");
        control("hangup 300");
        bool hungUp = false;
        EXPECT_EQ(port.readReply(kReplyTimeout, &hungUp), "");
        EXPECT_TRUE(hungUp);
    }
    // The same link again, a new terminal behind it, the settings kept.
    for (int i = 0; i < 300 && !QFileInfo(sim.linkPath()).isSymLink(); ++i)
        QThread::msleep(10);
    Port again(sim.linkPath());
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(again.exchange("*IDN?"), "VTL,K40,99999,2.1.0-1.3.2\r");
    EXPECT_EQ(again.exchange(":PULS2:DEL?"), "0.000000100\r");

    control("power-cycle");
    const QJsonObject after = dump("after.json");
    EXPECT_EQ(after["settings"].toObject()[":PULS2:DEL"].toString(), "0.000000000");
    EXPECT_FALSE(after["running"].toBool());
    EXPECT_EQ(after["serial"].toString(), "99999");
    EXPECT_EQ(after["hangUps"].toInt(), 1);

    control("truncate-once");
    QThread::msleep(100); // the control and the line are read in turn
    again.send("*ERS?\r\n");
    EXPECT_EQ(again.readReply(300ms), "0"); // the first half of "0\r", without its CR
    control("garble-once");
    QThread::msleep(100);
    EXPECT_NE(again.exchange("*ERS?"), "0\r");
    EXPECT_EQ(again.exchange("*ERS?"), "0\r");
    // A misfit spares a setting, which has no answer, and spoils the next query.
    control("misfit-once");
    QThread::msleep(100);
    EXPECT_EQ(again.exchange(":PULS2:DEL 0.000000100"), "ok\r");
    EXPECT_EQ(again.exchange(":PULS2:DEL?"), "#ERR\r");
    EXPECT_EQ(again.exchange(":PULS2:DEL?"), "0.000000100\r");
    // Run pressed on the instrument itself: only a query tells.
    control("run on");
    QThread::msleep(100);
    EXPECT_EQ(again.exchange(":PULS0:STAT?"), "1\r");
    control("run off");
    QThread::msleep(100);
    EXPECT_EQ(again.exchange(":PULS0:STAT?"), "0\r");
    // A stray line comes unasked; the next line is answered as ever.
    control("stray");
    EXPECT_EQ(again.readReply(300ms), "#MSG\r");
    EXPECT_EQ(again.exchange("*ERS?"), "0\r");

    // An unknown line is echoed as text, not as orders to the terminal.
    control("reboot\x1b]0;owned\x07\x1b[2J");
    QString said;
    for (int i = 0; i < 200 && !(said = sim.errorOutput()).contains(QLatin1String("reboot")); ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents(); // the process's output is read by the event loop
    }
    EXPECT_TRUE(said.contains(QLatin1String("reboot\\x1b]0;owned\\x07\\x1b[2J")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QChar(0x1b))) << said.toStdString();
}

// Whoever writes to the control FIFO commands the simulator: one that another
// user could write to is refused before a line is read.
TEST(SimPty, ControlFifoOfAnotherUserOrOpenToOthersIsRefused)
{
    QTemporaryDir dir;
    const QString shared = sharedFolder(dir);
    const auto fifo = [&](const QString &name, mode_t mode) {
        const QString path = QDir(shared).filePath(name);
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const QString mine = fifo("mine", 0600);
    QFile::link(mine, QDir(shared).filePath("link"));
    struct Case {
        QString path;
        const char *reason; // empty: accepted
    };
    QList<Case> cases{{mine, ""},
                      {fifo("open", 0622), "may be written by other users (mode 0622)"},
                      {fifo("group", 0620), "may be written by other users (mode 0620)"},
                      {QDir(shared).filePath("link"), "is a symbolic link"}};
    const QString noOther = otherUserUnavailable();
    if (noOther.isEmpty()) {
        const QString theirs = QDir(shared).filePath("theirs");
        ASSERT_TRUE(runAsNobody("mkfifo", {"-m", "0600", theirs}));
        cases.append({theirs, "belongs to another user (uid 65534)"});
    }
    for (const Case &c : cases) {
        SimOptions options;
        options.portDir = dir.filePath("ports");
        options.controlPath = c.path;
        SimServer server(options);
        QString error;
        const bool opened = server.open(&error);
        EXPECT_EQ(opened, *c.reason == 0) << c.path.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(QDir(shared).filePath("open")).exists()) << "left where it was";
    if (!noOther.isEmpty())
        GTEST_SKIP() << "another user's FIFO not tried: " << noOther.toStdString();
}

// A dump replaces what has its name, never writes through it, and never
// takes the place of another user's file.
TEST(SimPty, DumpReplacesALinkAndLeavesOtherUsersFilesAlone)
{
    QTemporaryDir dir;
    const QString shared = sharedFolder(dir);
    SimOptions options;
    options.portDir = dir.filePath("ports");
    SimServer server(options);
    QString error;
    ASSERT_TRUE(server.open(&error)) << error.toStdString();

    const QString victim = dir.filePath("victim.txt");
    ASSERT_TRUE(writeTestFile(victim, "precious"));
    const QString link = QDir(shared).filePath("state.json");
    ASSERT_TRUE(QFile::link(victim, link));
    ASSERT_TRUE(server.control("dump " + QFile::encodeName(link), &error)) << error.toStdString();
    EXPECT_EQ(readTestFile(victim), "precious");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readTestFile(link).contains("\"settings\""));

    const QString noOther = otherUserUnavailable();
    if (!noOther.isEmpty())
        GTEST_SKIP() << "another user's names not tried: " << noOther.toStdString();
    const QString theirFile = QDir(shared).filePath("their.json");
    const QString theirLink = QDir(shared).filePath("their-link.json");
    ASSERT_TRUE(runAsNobody("sh", {"-c", "echo theirs > " + theirFile}));
    ASSERT_TRUE(runAsNobody("ln", {"-s", victim, theirLink}));
    for (const QString &name : {theirFile, theirLink}) {
        EXPECT_FALSE(server.control("dump " + QFile::encodeName(name), &error));
        EXPECT_TRUE(error.contains(QLatin1String("belongs to another user")))
            << error.toStdString();
    }
    EXPECT_EQ(readTestFile(theirFile), "theirs\n");
    EXPECT_TRUE(QFileInfo(theirLink).isSymLink());
    EXPECT_EQ(readTestFile(victim), "precious");
}

TEST(SimPty, TriggersHitTheLineWithTheirHeaderOnce)
{
    QTemporaryDir dir;
    SimProcess sim;
    const QString fifo = dir.filePath("control");
    ASSERT_TRUE(sim.start(dir.path(), 5, {"--control", fifo}));
    const auto control = [&](const QByteArray &lines) {
        QFile f(fifo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines);
        f.close();
        QThread::msleep(100); // the control and the line are read in turn
    };
    Port port(sim.linkPath());
    ASSERT_TRUE(port.isOpen());
    const QByteArray width = port.exchange(":PULS2:WIDT?");
    control("on :PULS2:DEL? garble\non :PULS2:WIDT? truncate\non *ERS? late 600\n");
    // Other headers pass untouched, the armed ones are hit once each.
    EXPECT_EQ(port.exchange(":PULS1:DEL?"), "0.000000000\r");
    EXPECT_NE(port.exchange(":PULS2:DEL?"), "0.000000000\r");
    EXPECT_EQ(port.exchange(":PULS2:DEL?"), "0.000000000\r");
    port.send(":puls2:widt?\r\n");
    EXPECT_EQ(port.readReply(300ms), width.left(width.size() / 2));
    port.send("*ERS?\r\n");
    EXPECT_EQ(port.readReply(300ms), "");
    EXPECT_EQ(port.readReply(), "0\r"); // late, not lost

    control("on :PULS0:STAT? silent\n");
    EXPECT_EQ(port.exchange("*ERS?"), "0\r");
    port.send(":PULS0:STAT?\r\n");
    EXPECT_EQ(port.readReply(300ms), "");
    port.send("*ERS?\r\n");
    EXPECT_EQ(port.readReply(300ms), ""); // silent from that line on
    control("silent off\non :PULS3:POL hangup 300\non :PULS4:POL garble\non clear\n");
    EXPECT_EQ(port.exchange(":PULS4:POL?"), "NORM\r");
    control("on :PULS3:POL hangup 300\n");
    port.send(":PULS3:POL INV\r\n");
    bool hungUp = false;
    EXPECT_EQ(port.readReply(kReplyTimeout, &hungUp), "");
    EXPECT_TRUE(hungUp);

    // A replug under another number: the old name goes, the new one answers.
    for (int i = 0; i < 300 && !QFileInfo(sim.linkPath()).isSymLink(); ++i)
        QThread::msleep(10);
    control("move 7 100\n");
    const QString moved = dir.filePath("COM7");
    for (int i = 0; i < 300 && !QFileInfo(moved).isSymLink(); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(QFileInfo(sim.linkPath()).isSymLink());
    Port there(moved);
    ASSERT_TRUE(there.isOpen());
    EXPECT_EQ(there.exchange("*IDN?").left(8), "VTL,K40,");
}
