// The command socket against the serial line, in one run against vtlk40-sim:
//   1. 1000 "*IDN?" from a script through the socket (a blocking client in
//      its own thread, as a separate process would be) against the same 1000
//      exchanges sent by the panel itself (SendCommand), alternating, several
//      runs: ratio of the medians <= 1.10;
//   2. resident memory before, during and after a flood: one client that
//      sends without ever reading, one that sends overlong lines, one that
//      queries as fast as it can (--flood-seconds N, default 20; 600 for the
//      ten-minute figure); once with every exchange echoed in the terminal
//      list, as the operator has it, once without (the socket's own).
//   bench_remote [--runs N] [--flood-seconds N]
#include "benchsetup.h"

#include "link/Communication.h"
#include "remote/RemoteServer.h"
#include "simulator/SimProcess.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kQueries = 1000;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double min, median, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

// One reply line; false when the connection ended.
bool readLine(int fd, std::string &pending, std::string &line)
{
    for (;;) {
        const auto end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending.append(buffer, std::size_t(got));
    }
}

// Runs the window's event loop, sleeping between events as the program
// does, until done is set.
void serveUntil(const std::atomic<bool> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    check.start(10ms);
    loop.exec();
}

void serveFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char *figure, Spread s, const char *unit, const char *goal)
{
    std::printf("%-46s %8.1f %8.1f %8.1f %-4s %s\n", figure, s.min, s.median, s.max, unit, goal);
}

// Three clients for floodSeconds: one that sends and never reads, one that
// sends overlong lines, one that queries as fast as it can; resident memory
// once a second.
void flood(quint16 tcpPort, int floodSeconds, const char *what)
{
    std::vector<double> resident;
    const double before = residentMiB();
    std::atomic<bool> stop{false};
    std::atomic<long> floodReplies{0};
    const int silent = connectTo(tcpPort);
    std::thread neverReads([&] {
        const std::string lines = [] {
            std::string s;
            for (int i = 0; i < 100; ++i)
                s += "*IDN?\n";
            return s;
        }();
        while (!stop && sendAll(silent, lines)) {
        }
    });
    std::thread overlong([&] {
        const int fd = connectTo(tcpPort);
        const std::string line = std::string(2000, 'x') + "\n";
        std::string pending, reply;
        while (!stop && sendAll(fd, line) && readLine(fd, pending, reply))
            ++floodReplies;
        ::close(fd);
    });
    std::thread fast([&] {
        const int fd = connectTo(tcpPort);
        std::string pending, reply;
        while (!stop && sendAll(fd, ":PULS1:WIDT?\n") && readLine(fd, pending, reply))
            ++floodReplies;
        ::close(fd);
    });
    const auto floodStart = Clock::now();
    auto nextSample = floodStart + 1s;
    while (Clock::now() - floodStart < std::chrono::seconds(floodSeconds)) {
        serveFor(std::max(
            0ms, std::chrono::duration_cast<std::chrono::milliseconds>(nextSample - Clock::now())));
        resident.push_back(residentMiB());
        nextSample += 1s;
    }
    stop = true;
    ::shutdown(silent, SHUT_RDWR);
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        neverReads.join();
        overlong.join();
        fast.join();
        joined = true;
    });
    serveUntil(joined);
    joiner.join();
    ::close(silent);
    serveFor(500ms);
    const double after = residentMiB();
    std::printf("flood of %d s %s: %ld replies to the two reading clients\n", floodSeconds, what,
                floodReplies.load());
    const Spread during = spread(resident);
    report("resident memory during the flood (1/s)", during, "MiB", "flat");
    std::printf("%-46s %8.1f %8.1f %8.1f %-4s %s %s\n", "resident before / after / growth", before,
                after, after - before, "MiB", "growth <= 2 MiB",
                after - before <= 2.0 ? "met" : "MISSED");
    // Growth after the first seconds (buffers filling once) says whether it keeps growing.
    const double late = resident.back() - resident[std::min<std::size_t>(5, resident.size() - 1)];
    std::printf("%-46s %8.1f %-4s %s %s\n", "growth from the 5th second to the end", late, "MiB",
                "<= 1 MiB", late <= 1.0 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = intOption(argc, argv, "--runs", 5, 1);
    const int floodSeconds = intOption(argc, argv, "--flood-seconds", 20, 1);
    BenchEnvironment bench(argc, argv);

    sim::SimProcess sim;
    sim.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    if (!sim.start(bench.portDir.path(), 5)) {
        std::fprintf(stderr, "the simulator did not start: %s\n", qPrintable(sim.errorOutput()));
        return 1;
    }
    TMainForm form(TStartup::WindowOnly);
    TZRComPort &port = configurePanelPort(form, 5);
    if (!port.Open() || !form.startRemote(QStringLiteral("127.0.0.1"), 0)) {
        std::fprintf(stderr, "the port or the socket did not open\n");
        return 1;
    }
    const quint16 tcpPort = form.remoteServer()->port();
    // The serial port is the bench's alone: the panel's own poll stays off.
    form.StatusTimer->stop();

    std::vector<double> serial, socketRuns;
    bool allAnswered = true;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (int i = 0; i < kQueries; ++i)
            allAnswered &= !SendCommand("*IDN?").isEmpty();
        serial.push_back(ms(Clock::now() - start));

        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        start = Clock::now();
        std::thread script([&] {
            const int fd = connectTo(tcpPort);
            std::string pending, line;
            for (int i = 0; fd >= 0 && i < kQueries; ++i)
                if (sendAll(fd, "*IDN?\n") && readLine(fd, pending, line) &&
                    line.rfind("VTL,", 0) == 0)
                    ++answered;
            if (fd >= 0)
                ::close(fd);
            done = true;
        });
        serveUntil(done);
        socketRuns.push_back(ms(Clock::now() - start));
        script.join();
        allAnswered &= answered == kQueries;
    }
    std::printf("%-46s %8s %8s %8s %-4s %s\n", "figure", "min", "median", "max", "", "goal");
    report("1000 *IDN? on the serial line (SendCommand)", spread(serial), "ms", "-");
    report("1000 *IDN? through the socket", spread(socketRuns), "ms", "-");
    const double ratio = spread(socketRuns).median / spread(serial).median;
    std::printf("%-46s %8s %8.3f %8s %-4s %s %s\n", "socket / serial (medians)", "", ratio, "", "",
                "<= 1.10", ratio <= 1.10 ? "met" : "MISSED");
    if (!allAnswered)
        std::printf("some exchanges got no reply\n");

    // 2. Memory under a flood: first as the operator has the panel (every
    // exchange echoed in the terminal list), then the socket's own, unechoed.
    flood(tcpPort, floodSeconds, "with the terminal echo");
    SetTerminalSink(nullptr);
    flood(tcpPort, floodSeconds, "without the echo (the socket's own)");
    form.stopRemote();
    return 0;
}
