// Ports that are not what their name says, and why a port would not open.

#include "link/Communication.h"
#include "link/PortDiagnosis.h"
#include "link/ZRComPort.h"
#include "otheruser.h"
#include "platform/PortMap.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Discovery.h"
#include "ptyfixture.h"
#include "testfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

class PortOpen : public ::testing::Test
{
protected:
    void SetUp() override { port.setShowErrors(false); }

    ScriptedPlatform scripted;
    ScriptedPlatformScope scope{scripted};
    PortDir ports;
    TZRComPort port;
};

// Polls until done() holds, for at most 10 s.
bool waitFor(const std::function<bool()> &done)
{
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        ::usleep(10000);
    }
    return false;
}

// Runs body in a child process; returns its exit status.
int inChild(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A file, a FIFO or a device that is no terminal under a port's name is never
// written to: the scan's lines would overwrite its first bytes.
TEST_F(PortOpen, OnlyATerminalOpensAndNothingElseIsWritten)
{
    QTemporaryDir other;
    const QString file = other.filePath("ttyACM0");
    const QString fifo = other.filePath("fifo");
    ASSERT_TRUE(writeTestFile(file, "measurements, 2025\n"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Someone reading the FIFO: a write would reach them.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const struct {
        const char *what;
        QString target;
    } cases[] = {
        {"plain file", file},
        {"FIFO", fifo},
        {"device without a line", QStringLiteral("/dev/null")},
        {"folder", other.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ports.link(1, c.target));
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastOpenStatus(), PortStatus::NotSerial);
        EXPECT_FALSE(port.Write("*IDN?\r\n")); // opens on demand: refused again
        EXPECT_FALSE(port.Opened());
        EXPECT_EQ(reasonText(port.LastOpenFinding()), "not a serial device");
    }
    EXPECT_EQ(readTestFile(file), "measurements, 2025\n");
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);

    // A pseudo-terminal behind the link is a port like any other.
    PtyPeer peer;
    ASSERT_TRUE(ports.link(1, peer));
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.LastOpenStatus(), PortStatus::Opened);
}

// Whoever may change a port's name can point it at any terminal, the
// operator's own included: such a name is not followed, and the port's line
// says why. A link of root's or the operator's own in a folder of theirs is.
TEST_F(PortOpen, APortNameOthersMayChangeIsNotFollowed)
{
    PtyPeer peer;
    ASSERT_TRUE(ports.link(1, peer));
    const QByteArray folder = QFile::encodeName(QFileInfo(ports.path(1)).absolutePath());
    const auto refused = [&](const char *reason) {
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastOpenStatus(), PortStatus::PermissionDenied);
        const QString line = findingLine(port.LastOpenFinding());
        EXPECT_TRUE(line.startsWith("COM1 (")) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(reason))) << line.toStdString();
        EXPECT_FALSE(port.Write("*IDN?\r\n"));
        EXPECT_EQ(peer.readLine(std::chrono::milliseconds(50)), QByteArray()) << "nothing sent";
    };
    const gid_t mine = ::getegid();
    const gid_t other = mine == 65534 ? 0 : 65534;
    const struct {
        mode_t mode;
        gid_t group;
        bool used;
    } cases[] = {
        {0777, mine, false},  {01777, mine, false},
        {0775, other, false}, {0775, mine, true}, // a umask of 002, with a group of this user's own
        {0755, other, true},  {0700, mine, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::oct << c.mode << " group " << std::dec << c.group);
        if (::chown(folder.constData(), uid_t(-1), c.group) != 0)
            continue; // only root gives a folder to another group
        ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
        if (c.used) {
            EXPECT_TRUE(port.Open()) << findingLine(port.LastOpenFinding()).toStdString();
            port.Close();
        } else {
            refused("may be written by other users, who could put any device under its names");
        }
    }
    ASSERT_EQ(::chown(folder.constData(), uid_t(-1), mine), 0);
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);

    const QString noOther = otherUserUnavailable();
    if (!noOther.isEmpty())
        GTEST_SKIP() << "another user's link not tried: " << noOther.toStdString();
    // Left behind from a time the folder was open to all.
    ASSERT_EQ(::chmod(folder.constData(), 01777), 0);
    ASSERT_TRUE(QFile::remove(ports.path(1)));
    ASSERT_TRUE(runAsNobody("ln", {"-s", peer.slavePath(), ports.path(1)}));
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    refused("COM1 belongs to another user (uid 65534), who could point it at any device");
}

TEST_F(PortOpen, MissingAndHeldPortsSayWhy)
{
    ASSERT_TRUE(ports.link(1, ports.path(99))); // dangling: unplugged since
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenStatus(), PortStatus::NoSuchDevice);
    EXPECT_TRUE(portEntryExists(ports.path(1)));
    EXPECT_FALSE(portEntryExists(ports.path(2)));

    // Held by another process (as another copy of the program holds its
    // port): named from /proc.
    PtyPeer peer;
    ASSERT_TRUE(ports.link(1, peer));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray device = QFile::encodeName(peer.slavePath());
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Any process may name itself anything, a line break and a
        // right-to-left override included.
        ::prctl(PR_SET_NAME, "a\nCOM9:\u202e");
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(ok, 'y');

    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenStatus(), PortStatus::Busy);
    const PortFinding finding = port.LastOpenFinding();
    EXPECT_EQ(finding.detail, QStringLiteral("a\\nCOM9:\\u202e (process %1)").arg(holder));
    EXPECT_EQ(reasonText(finding), "busy: held by " + finding.detail);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(otherOpeners(peer.slavePath()), "") << "this process is not another";

    // Another program with the port open and no lock (a cat): the port opens,
    // and the other program is named.
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::prctl(PR_SET_NAME, "cat");
        // Not the far end of the line: none of the test's descriptors (the
        // terminal's master side) come along.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        [[maybe_unused]] const int fd = ::open(device.constData(), O_RDONLY | O_NOCTTY);
        ::pause();
        ::_exit(0);
    }
    const bool named = waitFor([&] { return !otherOpeners(peer.slavePath()).isEmpty(); });
    EXPECT_TRUE(named);
    EXPECT_EQ(otherOpeners(peer.slavePath()), QStringLiteral("cat (process %1)").arg(reader));
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
}

// Root opens every device, so the scan runs as an unprivileged user. Joining
// the group is advised only where the group may open the device.
TEST_F(PortOpen, PermissionDeniedSaysWhatCanHelp)
{
    const group *dialout = ::getgrnam("dialout");
    const struct {
        const char *what;
        mode_t mode;
        bool toDialout;
        const char *reason;
    } cases[] = {
        {"root's alone", 0600, false,
         "; joining a group does not help: an administrator must give the device to the "
         "dialout group"},
        {"the dialout group's", 0660, true,
         "; add yourself to the dialout group with \"sudo usermod -aG dialout $USER\", then log "
         "in again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.toDialout && (::geteuid() != 0 || !dialout))
            continue; // only root can give a device away
        PtyPeer peer;
        ASSERT_TRUE(peer.isOpen());
        scripted.ports[1] = peer.slavePath(); // no private folder in the way
        const QByteArray device = QFile::encodeName(peer.slavePath());
        if (c.toDialout) {
            ASSERT_EQ(::chown(device.constData(), 0, dialout->gr_gid), 0);
        }
        ASSERT_EQ(::chmod(device.constData(), c.mode), 0);

        const int status = inChild([&] {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 10;
            SetCommunicationPort(&port);
            QList<PortFinding> findings;
            if (FindInstrument(port, {}, &findings))
                return 11;
            if (findings.size() != 1 || findings[0].status != PortStatus::PermissionDenied)
                return 12;
            const QString line = findingLine(findings[0]);
            return line.startsWith("COM1 (" + peer.slavePath() + "): permission denied: owner ") &&
                           line.contains(QLatin1String(c.reason))
                       ? 0
                       : 13;
        });
        EXPECT_EQ(status, 0) << "10: cannot drop privileges, 11: found, 12: other finding, "
                                "13: other text";
    }
}

TEST(PortReasons, PermissionAdviceFollowsTheDevicesMode)
{
    const struct {
        const char *group;
        mode_t mode;
        gid_t gid;
        bool runsInGroup;
        const char *text; ///< after "owner root, group G, mode M"
    } cases[] = {
        {"dialout", 0660, 20, false,
         "; add yourself to the dialout group with \"sudo usermod -aG dialout $USER\", then log "
         "in again"},
        {"uucp", 0660, 14, false,
         "; add yourself to the uucp group with \"sudo usermod -aG uucp $USER\", then log in "
         "again"},
        {"root", 0600, 0, false, nullptr},
        {"dialout", 0640, 20, false, nullptr},
        {"root", 0660, 0, false, nullptr},
        {"dialout", 0660, 20, true,
         "; this program already runs in the dialout group, so something else refuses it (an "
         "access control list or a security module)"},
    };
    // Where the group cannot open the device (or is root's), joining it is no advice.
    const QString noGroup = "; joining a group does not help: an administrator must give the "
                            "device to the dialout group (a udev rule, see "
                            "/usr/share/doc/vtlk40/60-vtlk40.rules)";
    for (const auto &c : cases) {
        const QString mode = c.mode == 0660   ? "crw-rw----"
                             : c.mode == 0640 ? "crw-r-----"
                                              : "crw-------";
        EXPECT_EQ(permissionText("root", c.group, S_IFCHR | c.mode, c.gid, c.runsInGroup),
                  QStringLiteral("owner root, group %1, mode %2").arg(c.group, mode) +
                      (c.text ? QString(c.text) : noGroup));
    }
}

TEST(PortReasons, EachStatusSaysWhatHappenedAndWhatToDo)
{
    const struct {
        PortFinding finding;
        const char *line;
    } cases[] = {
        {{3, "/dev/ttyUSB0", PortStatus::OtherModel, "X99"},
         "COM3 (/dev/ttyUSB0): answered as another model (\"X99\")"},
        {{3, "/dev/ttyUSB0", PortStatus::OtherModel, "K4\x1b[2J"},
         "COM3 (/dev/ttyUSB0): answered as another model (\"K4?[2J\")"},
        {{3, "/dev/ttyUSB0", PortStatus::OtherModel, QString("K4") + QChar(0x202e) + "0"},
         "COM3 (/dev/ttyUSB0): answered as another model (\"K4?0\")"},
        {{3, "/dev/ttyUSB0", PortStatus::OtherModel, ""},
         "COM3 (/dev/ttyUSB0): answered, but not as the instrument"},
        {{1, "/dev/ttyS0", PortStatus::NoAnswer, ""}, "COM1 (/dev/ttyS0): opened, no answer"},
        {{2, "/dev/ttyACM0", PortStatus::PermissionDenied, "owner root, group root, mode x"},
         "COM2 (/dev/ttyACM0): permission denied: owner root, group root, mode x"},
        {{2, "/dev/ttyACM0", PortStatus::Busy, ""},
         "COM2 (/dev/ttyACM0): busy: held by another program"},
        {{4, "/dev/ttyUSB1", PortStatus::NoSuchDevice, ""}, "COM4 (/dev/ttyUSB1): no such device"},
        {{7, "/tmp/p/COM7", PortStatus::NoSuchDevice, "the folder /tmp/p has no entry COM7"},
         "COM7 (/tmp/p/COM7): no such device: the folder /tmp/p has no entry COM7"},
        {{7, "", PortStatus::NoSuchDevice, "this computer has 2 serial devices, COM1 to COM2"},
         "COM7: no such device: this computer has 2 serial devices, COM1 to COM2"},
        {{0, "/dev/pts/7", PortStatus::NoSuchDevice, ""}, "/dev/pts/7: no such device"},
        {{1, "/dev/ttyACM0", PortStatus::NoAnswer, "", "usb-VTL_K40_40123-if00"},
         "COM1 (/dev/ttyACM0 · usb-VTL_K40_40123-if00): opened, no answer"},
        {{5, "/dev/ttyACM1", PortStatus::NotSerial, ""},
         "COM5 (/dev/ttyACM1): not a serial device"},
        {{6, "/dev/ttyACM2", PortStatus::Failed, "Input/output error"},
         "COM6 (/dev/ttyACM2): cannot open: Input/output error"},
        // A name anyone may choose, given on the command line: it cannot forge a line.
        {{0, QString("/dev/serial/by-id/k\nCOM1: ok") + QChar(0x202e), PortStatus::NoAnswer, ""},
         "/dev/serial/by-id/k\\nCOM1: ok\\u202e: opened, no answer"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(findingLine(c.finding), c.line);

    EXPECT_EQ(scanDetails({}), "No serial device was found on this computer.");
    EXPECT_EQ(scanDetails({}, "/tmp/k40-ports"),
              "No port was found: the folder /tmp/k40-ports (VTLK40_PORT_DIR) has no entry COM1 "
              "to COM100.");
    EXPECT_EQ(scanDetails({cases[4].finding, cases[12].finding}),
              "Ports tried:\n\rCOM1 (/dev/ttyS0): opened, no answer\n\r"
              "COM5 (/dev/ttyACM1): not a serial device");
    // A long list stays short enough for the question's box.
    QList<PortFinding> many;
    for (int n = 1; n <= 40; ++n)
        many.append({n, QStringLiteral("/dev/x%1").arg(n), PortStatus::NoAnswer, {}});
    const QStringList lines = scanDetails(many).split("\n\r");
    EXPECT_EQ(lines.size(), 17);
    EXPECT_EQ(lines.last(), "and 25 more ports");

    const struct {
        int error;
        PortStatus status;
    } errors[] = {{ENOENT, PortStatus::NoSuchDevice},    {ENXIO, PortStatus::NoSuchDevice},
                  {ENODEV, PortStatus::NoSuchDevice},    {EACCES, PortStatus::PermissionDenied},
                  {EPERM, PortStatus::PermissionDenied}, {EBUSY, PortStatus::Busy},
                  {EWOULDBLOCK, PortStatus::Busy},       {EIO, PortStatus::Failed}};
    for (const auto &e : errors)
        EXPECT_EQ(statusOfOpenError(e.error), e.status) << e.error;
}

// What "echo x > /dev/ttyACM0" leaves behind with no adapter plugged in is a
// plain file: no port.
TEST(PortEnumeration, OnlyCharacterDevicesAreNumbered)
{
    QTemporaryDir dev;
    for (const char *name : {"ttyACM0", "ttyUSB3"})
        ASSERT_TRUE(writeTestFile(dev.filePath(name), "x\n"));
    ASSERT_TRUE(QFile::link("/dev/null", dev.filePath("ttyACM1"))); // a character device
    ASSERT_TRUE(QFile::link("/dev/null", dev.filePath("ttyUSB10")));
    ASSERT_TRUE(QFile::link("/dev/null", dev.filePath("ttyUSB2")));
    EXPECT_EQ(
        enumerateSerialDevices(dev.path()),
        QStringList({dev.filePath("ttyACM1"), dev.filePath("ttyUSB2"), dev.filePath("ttyUSB10")}));
}
