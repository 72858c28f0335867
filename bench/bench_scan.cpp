// The port scan over 100 busy ports, as an ordinary user meets it: every
// port is a terminal held exclusively by another process (which names no
// lock), so each one is diagnosed and its holder looked up in /proc, among
// processes with many open descriptors. Prints min/median/max of several
// scans beside the goal.
//   bench_scan [--runs N] [--processes N] [--descriptors N]

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/PortMap.h"
#include "protocol/Discovery.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kGoal = 2000ms;
constexpr int kPorts = kMaxPortNumber;

int option(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == name)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

// A child that holds what opens() opened until it is killed; -1 on failure.
pid_t holder(const std::function<bool()> &opens)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only what it opens itself: a pseudo-terminal's master would make it
        // the far end of that line.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1])
                ::close(fd);
        const char ok = opens() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    char ok = 'n';
    [[maybe_unused]] const ssize_t n = ::read(ready[0], &ok, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return ok == 'y' ? child : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = option(argc, argv, "--runs", 5);
    const int processes = option(argc, argv, "--processes", 100);
    const int descriptors = option(argc, argv, "--descriptors", 200);

    // Root opens a port held exclusively anyway: the scan runs as nobody.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fprintf(stderr, "bench_scan: cannot run as an ordinary user\n");
        return 1;
    }
    // Changing user made this process undumpable, which hides its /proc
    // entries from itself; an ordinary user's processes are not so.
    ::prctl(PR_SET_DUMPABLE, 1);
    QCoreApplication app(argc, argv);
    QTemporaryDir portDir(QDir::tempPath() + QStringLiteral("/vtlk40-scan-XXXXXX"));
    qputenv("VTLK40_PORT_DIR", portDir.path().toLocal8Bit());

    std::vector<int> masters;
    QList<QByteArray> slaves;
    for (int n = 1; n <= kPorts; ++n) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            std::fprintf(stderr, "bench_scan: no pseudo-terminal for COM%d\n", n);
            return 1;
        }
        masters.push_back(master);
        slaves.append(::ptsname(master));
        QFile::link(QString::fromLocal8Bit(slaves.last()),
                    portDir.filePath(QStringLiteral("COM%1").arg(n)));
    }

    std::vector<pid_t> children;
    // The program holding every port, exclusively and without a lock.
    children.push_back(holder([&slaves] {
        for (const QByteArray &slave : slaves) {
            const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0)
                return false;
        }
        return true;
    }));
    // The rest of a busy desktop: processes with many descriptors open.
    for (int p = 0; p < processes; ++p)
        children.push_back(holder([descriptors] {
            for (int d = 0; d < descriptors; ++d)
                if (::open("/dev/null", O_RDONLY) < 0)
                    return false;
            return true;
        }));
    if (std::count(children.begin(), children.end(), pid_t(-1)) > 0) {
        std::fprintf(stderr, "bench_scan: the holding processes did not start\n");
        return 1;
    }

    TZRComPort port;
    SetCommunicationPort(&port);
    std::vector<double> ms;
    int busyNamed = 0;
    for (int r = 0; r < runs; ++r) {
        QList<PortFinding> findings;
        const auto start = std::chrono::steady_clock::now();
        const bool found = FindInstrument(port, {}, &findings);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        busyNamed = int(std::count_if(findings.begin(), findings.end(), [](const PortFinding &f) {
            return f.status == PortStatus::Busy && f.detail.contains(QLatin1String("process"));
        }));
        if (found)
            std::fprintf(stderr, "bench_scan: a busy port was taken for the instrument\n");
    }
    // What one walk over /proc costs: a scan that walked per busy port paid it 100 times.
    const auto walkStart = std::chrono::steady_clock::now();
    const OpenDeviceIndex index = OpenDeviceIndex::build();
    const double walkMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - walkStart)
            .count();
    SetCommunicationPort(nullptr);
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    for (const int master : masters)
        ::close(master);

    std::sort(ms.begin(), ms.end());
    std::printf("scan of %d busy ports, holders named %d/%d (%d other processes with %d "
                "descriptors each), %d runs:\n",
                kPorts, busyNamed, kPorts, processes, descriptors, runs);
    std::printf("  min %.1f ms  median %.1f ms  max %.1f ms   goal < %lld ms  %s\n", ms.front(),
                ms[ms.size() / 2], ms.back(), static_cast<long long>(kGoal.count()),
                ms[ms.size() / 2] < double(kGoal.count()) ? "ok" : "MISSED");
    std::printf("  one walk over /proc: %.1f ms%s (a walk per busy port: %.0f ms a scan)\n", walkMs,
                index.complete() ? "" : ", cut off", walkMs * kPorts);
    return busyNamed == kPorts ? 0 : 1;
}
