// Exchange cost of the command and query layer against a bare loop on the
// same pseudo-terminal, and the CPU a query burns while waiting for a peer
// that never answers. Goals: at most 1.10 times the bare loop, at most 20 ms
// of CPU for a 2000 ms wait.

#include "bench/benchreport.h"
#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "tests/ptyfixture.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kExchanges = 99; // one read-back
constexpr int kRuns = 7;

// Runs the work once on the steady clock, so a change of the system time cannot bend a figure; the
// result keeps fractions of a millisecond.
template <typename F> double millisecondsOf(F &&work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Adds user and system time of the calling thread alone, so work on other threads stays out. 1 s
// and 500000 us of user time with no system time give 1500.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// The same exchange written straight on the device: pause, purge, write, read to CR.
void bareExchange(int fd)
{
    std::this_thread::sleep_for(1ms);
    // Drops unread input as well as unsent output, so a late reply to an earlier query cannot end
    // this exchange.
    tcflush(fd, TCIOFLUSH);
    static const char line[] = ":PULS1:DEL?\r\n";
    if (write(fd, line, sizeof line - 1) != ssize_t(sizeof line - 1))
        return;
    char buffer[256];
    for (;;) {
        // The device is opened non-blocking, so the wait happens here. The 2000 ms limit applies
        // to each wait for more bytes, not to the whole exchange.
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 2000) <= 0)
            return;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A reply may come in pieces; earlier pieces are not kept, since only the CR decides the
        // end.
        if (got > 0 && std::find(buffer, buffer + got, '\r') != buffer + got)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PortDir ports;
    PtyPeer peer;
    if (!peer.isOpen() || !ports.link(1, peer)) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    PtyResponder responder(peer, [](const QByteArray &line) {
        return line.startsWith(":SILENT") ? QByteArray() : QByteArray("0.000000100\r");
    });

    TZRComPort port;
    port.setShowErrors(false);
    port.setBaud(115200);
    port.setEndOfResponse("\r");
    port.setResponseTime(2000);
    // The query functions take no port argument, so this must come before the first of them.
    SetCommunicationPort(&port);

    std::vector<double> layer, bare;
    for (int run = 0; run < kRuns; ++run) {
        if (!port.Open())
            return 1;
        layer.push_back(millisecondsOf([] {
            for (int i = 0; i < kExchanges; ++i)
                QueryFloat(":PULS1:DEL");
        }));
        // Closed before the bare loop opens the same device, so that the two never compete for
        // replies.
        port.Close();

        const int fd =
            open(peer.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios settings{};
        tcgetattr(fd, &settings);
        // Without raw mode the terminal could turn the reply's CR into a newline, and the bare
        // loop would wait for a CR that never comes.
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
        bare.push_back(millisecondsOf([fd] {
            for (int i = 0; i < kExchanges; ++i)
                bareExchange(fd);
        }));
        close(fd);
    }
    std::vector<double> ratios;
    // Pairs the two times of the same run, so a slow spell of the machine tends to weigh on both:
    // 110 ms over 100 ms gives 1.10, just within the goal.
    for (std::size_t i = 0; i < layer.size(); ++i)
        ratios.push_back(layer[i] / bare[i]);
    printFigureHeader();
    printFigure("99 queries through QueryFloat", layer, "ms", nullptr, true);
    printFigure("the same 99 exchanges, bare loop", bare, "ms", nullptr, true);
    printAtMost("query layer / bare loop", ratios, "x", 1.10);

    std::vector<double> cpu;
    for (int run = 0; run < 3; ++run) {
        const double cpuBefore = threadCpuMs();
        QueryResponse(":SILENT");
        cpu.push_back(threadCpuMs() - cpuBefore);
    }
    printAtMost("CPU of a 2000 ms wait for a silent peer", cpu, "ms", 20);
    responder.stop();
    return 0;
}
