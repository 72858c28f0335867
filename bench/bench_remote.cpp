// The command socket against a bare script on the serial line, in one run:
//   1. 1000 "*IDN?" from a Python script through the socket (a plain socket,
//      a separate process as a script is) against the same 1000 sent by a
//      bare pyserial loop on the same simulator port, the two alternating,
//      several runs; once with the simulator pacing its replies at 115200
//      baud (goal: ratio of the medians <= 1.15) and once answering at once
//      (<= 2);
//   2. 200 delay settings through the socket, each followed by the panel's
//      query of what it changed, against the bare loop putting the same 400
//      lines on the wire (each setting, its reply, then its query and the
//      reply to that); both end with one "*IDN?", which through the socket is
//      answered only after the last query (the panel's queue keeps its
//      order). Goal <= 1.15: the 2.3 asked against 200 bare lines, over the
//      floor of 2 that assumed a query costs what a setting costs; its reply
//      is four times longer, so against 200 lines the floor is nearer 4;
//   0. first, resident memory before, during and after a flood: one client that
//      sends without ever reading, one that sends overlong lines, one that
//      queries as fast as it can (--flood-seconds N, default 20; 600 for the
//      ten-minute figure); once with every exchange echoed in the terminal
//      list, as the operator has it, once without (the socket's own); the
//      comparisons then run without the terminal echo, whose cost grows with
//      the list and is the panel's, not the socket's.
//   bench_remote [--runs N] [--flood-seconds N]
#include "benchsetup.h"

#include "link/Communication.h"
#include "remote/RemoteServer.h"
#include "simulator/SimProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The two scripts: each prints its own time in ms, from its first line to
// its last reply, so that starting Python is not counted.
const char *const kScript = R"PY(
import socket, sys, time
where, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = [b"*IDN?"] * count if kind == "idn" else \
    [b":PULS1:DEL 0.%09d" % (100 + 4 * i) for i in range(count)] + [b"*IDN?"]
bad = 0
if where.startswith("/"):
    import serial
    port = serial.Serial(where, 115200, timeout=3)
    port.reset_input_buffer()
    start = time.perf_counter()
    for line in lines:
        port.write(line + b"\r\n")
        bad += not port.read_until(b"\r").strip()
        if kind != "idn" and b" " in line:
            # What the panel puts on the wire after a script's setting: one
            # query of it, whose reply is longer than the setting's "ok".
            port.write(line.split(b" ")[0] + b"?\r\n")
            bad += not port.read_until(b"\r").strip()
else:
    sock = socket.create_connection(("127.0.0.1", int(where)))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    replies = sock.makefile("rb")
    start = time.perf_counter()
    for line in lines:
        sock.sendall(line + b"\n")
        bad += replies.readline().startswith(b"?")
print((time.perf_counter() - start) * 1000, bad)
)PY";

struct ScriptRun {
    double ms = -1;
    int bad = 0;
};

// Runs the script to its end, the window's loop serving the socket meanwhile.
ScriptRun runScript(const QString &where, const char *kind, int count)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kScript), where,
                  QString::fromLatin1(kind), QString::number(count)});
    QEventLoop loop;
    QObject::connect(&python, &QProcess::finished, &loop, &QEventLoop::quit);
    if (python.state() != QProcess::NotRunning)
        loop.exec();
    const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
    ScriptRun run;
    if (out.size() == 2) {
        run.ms = out[0].toDouble();
        run.bad = out[1].toInt();
    } else {
        std::fprintf(stderr, "script failed: %s\n", python.readAllStandardError().constData());
    }
    return run;
}

struct Comparison {
    const char *what;
    const char *kind;
    int count;
    double goal;
    std::vector<double> bare, socket;
    int bad = 0;
};

// The bare loop has the simulator's port to itself: the panel lets it go
// meanwhile, as a pty gives each reply to whichever opener reads first.
void compareOnce(Comparison &c, TZRComPort &port, const QString &link, quint16 tcpPort)
{
    port.Close();
    const ScriptRun bare = runScript(link, c.kind, c.count);
    port.Open();
    const ScriptRun socket = runScript(QString::number(tcpPort), c.kind, c.count);
    c.bare.push_back(bare.ms);
    c.socket.push_back(socket.ms);
    c.bad += bare.bad + socket.bad + (bare.ms < 0) + (socket.ms < 0);
}

void reportComparison(const Comparison &c)
{
    const std::string bareName = std::string(c.what) + ", bare pyserial loop";
    const std::string socketName = std::string(c.what) + ", through the socket";
    report(bareName.c_str(), spread(c.bare), "ms", "-");
    report(socketName.c_str(), spread(c.socket), "ms", "-");
    const double ratio = spread(c.socket).median / spread(c.bare).median;
    std::printf("%-46s %8s %8.2f %8s %-4s <= %.2f %s\n", "  socket / bare (medians)", "", ratio, "",
                "", c.goal, ratio <= c.goal ? "met" : "MISSED");
    if (c.bad)
        std::printf("  %d replies were refusals or runs failed\n", c.bad);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = intOption(argc, argv, "--runs", 5, 1);
    const int floodSeconds = intOption(argc, argv, "--flood-seconds", 20, 1);
    BenchEnvironment bench(argc, argv);

    sim::SimProcess instant, paced;
    if (!startSimulator(instant, bench.portDir.path(), 5) ||
        !startSimulator(paced, bench.portDir.path(), 7, {"--line-rate", "115200"}))
        return 1;
    if (std::system("/usr/bin/python3 -c 'import serial' 2>/dev/null") != 0) {
        std::fprintf(stderr, "pyserial is missing (Debian: python3-serial)\n");
        return 1;
    }
    TMainForm form(TStartup::WindowOnly);
    TZRComPort &port = configurePanelPort(form, 7);
    if (!port.Open() || !form.startRemote(QStringLiteral("127.0.0.1"), 0)) {
        std::fprintf(stderr, "the port or the socket did not open\n");
        return 1;
    }
    const quint16 tcpPort = form.remoteServer()->port();
    // The serial port is the bench's alone: the panel's own poll stays off.
    form.StatusTimer->stop();

    Comparison pacedIdn{"1000 *IDN?, 115200 pacing", "idn", kQueries, 1.15, {}, {}};
    Comparison pacedSettings{"200 delay settings, 115200 pacing", "settings", 200, 1.15, {}, {}};
    Comparison instantIdn{"1000 *IDN?, answered at once", "idn", kQueries, 2.0, {}, {}};
    Comparison instantSettings{
        "200 delay settings, answered at once", "settings", 200, 1.15, {}, {}};
    const auto usePort = [&](int com) {
        port.Close();
        port.setPort(com);
        port.Open();
    };
    // Memory under a flood: first as the operator has the panel (every
    // exchange echoed in the terminal list), then the socket's own, unechoed.
    usePort(5);
    // The terminal list filled to its bound first, as after a while of work:
    // the figure then shows growth, not the list filling.
    for (int i = 0; i < 5000; ++i)
        SendCommand("*IDN?");
    flood(tcpPort, floodSeconds, "with the terminal echo");
    // The terminal list's own cost grows with its lines and is the panel's,
    // not the socket's: the comparisons run without it.
    SetTerminalSink(nullptr);
    flood(tcpPort, floodSeconds, "without the echo (the socket's own)");

    for (int run = 0; run < runs; ++run) {
        usePort(7);
        compareOnce(pacedIdn, port, paced.linkPath(), tcpPort);
        compareOnce(pacedSettings, port, paced.linkPath(), tcpPort);
        usePort(5);
        compareOnce(instantIdn, port, instant.linkPath(), tcpPort);
        compareOnce(instantSettings, port, instant.linkPath(), tcpPort);
    }
    std::printf("%-46s %8s %8s %8s %-4s %s\n", "figure", "min", "median", "max", "", "goal");
    for (const Comparison *c : {&pacedIdn, &instantIdn, &pacedSettings, &instantSettings})
        reportComparison(*c);

    form.stopRemote();
    return 0;
}
