// Speed of the front panel against vtlk40-sim on a pseudo-terminal, each
// figure printed beside its goal:
//   1. a full read-back (99 queries) against the same 99 exchanges written
//      straight on the device (1 ms pause, purge, write, read to CR);
//   2. CPU time of one query waiting the full 2000 ms for a silent instrument;
//   3. CPU use of the idle front panel (task timer, 1 s poll, System page),
//      in this process offscreen and, with a display, of the real program;
//   4. edit to wire: a press on a delay editor's up or down button until the
//      line reaches the simulator, median of 50;
//   5. wake-ups of the idle panel after those edits: voluntary context
//      switches of the main thread (/proc/PID/status) per second, with the
//      status poll off (the panel's own timers) and on;
//   6. start-up of the real program until its window is shown (needs an X
//      display; bench/run.sh provides one) and its peak resident memory.
// Usage: bench_panel [--idle-seconds N]

#include "bench/benchsetup.h"
#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "simulator/SimProcess.h"
#include "widgets/plussped.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kRuns = 5;
constexpr int kEdits = 50;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Voluntary context switches of this process's main thread (the window's):
// each is one sleep, so one wake-up.
long voluntarySwitches()
{
    QFile status(QStringLiteral("/proc/%1/status").arg(::getpid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return 0;
}

double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

void report(const char *what, double value, const char *unit, const char *goal, bool met)
{
    std::printf("%-44s %10.2f %-4s goal %-10s %s\n", what, value, unit, goal,
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

void serveEventsFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

QList<QByteArray> readBackQueries()
{
    QList<QByteArray> lines{"*IDN?"};
    for (SystemCmd cmd : kSystemReadBack)
        lines.append(systemQueryHeader(cmd).toLatin1() + '?');
    for (int n = 1; n <= 6; ++n)
        for (ChannelCmd cmd : kChannelReadBack)
            lines.append(channelQueryHeader(n, cmd).toLatin1() + '?');
    return lines;
}

// One exchange written straight on the device, as the minimal program would.
void bareExchange(int fd, const QByteArray &query)
{
    std::this_thread::sleep_for(1ms);
    tcflush(fd, TCIOFLUSH);
    const QByteArray line = query + "\r\n";
    if (write(fd, line.constData(), size_t(line.size())) != line.size())
        return;
    char buffer[256];
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 2000) <= 0)
            return;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0 && std::find(buffer, buffer + got, '\r') != buffer + got)
            return;
    }
}

double bareLoopMs(const QString &device, const QList<QByteArray> &queries)
{
    const int fd = open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    const auto start = Clock::now();
    for (const QByteArray &q : queries)
        bareExchange(fd, q);
    const double took = ms(Clock::now() - start);
    close(fd);
    return took;
}

// Notes the moment the simulator's transcript grows (a line arrived).
class TranscriptWatch
{
public:
    explicit TranscriptWatch(const QString &path)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd, path.toLocal8Bit().constData(), IN_MODIFY);
        worker = std::thread([this] { run(); });
    }
    ~TranscriptWatch()
    {
        stop = true;
        worker.join();
        close(fd);
    }
    void arm() { arrived = Clock::time_point{}.time_since_epoch().count(); }
    std::optional<Clock::time_point> arrival() const
    {
        const auto t = arrived.load();
        if (t == 0)
            return std::nullopt;
        return Clock::time_point(Clock::duration(t));
    }

private:
    void run()
    {
        char buffer[4096];
        while (!stop) {
            pollfd watch{fd, POLLIN, 0};
            if (poll(&watch, 1, 50) <= 0)
                continue;
            const auto now = Clock::now();
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
            Clock::rep expected = 0;
            arrived.compare_exchange_strong(expected, now.time_since_epoch().count());
        }
    }

    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> arrived{0};
    std::thread worker;
};

// A top-level window whose name contains `part` and that is viewable.
bool windowShown(Display *display, Window window, const char *part)
{
    XWindowAttributes attributes{};
    char *name = nullptr;
    bool found = false;
    if (XFetchName(display, window, &name) && name) {
        found = std::strstr(name, part) && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable;
        XFree(name);
    }
    if (found)
        return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = windowShown(display, children[i], part);
    if (children)
        XFree(children);
    return found;
}

long peakRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// CPU time of every thread of a process so far.
double processCpuMs(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

void startUp(const QString &portDir, int idleSeconds)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("start-up: skipped (no X display; run bench/run.sh)\n");
        return;
    }
    std::vector<double> times;
    long rss = 0;
    for (int run = 0; run < 3; ++run) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VTLK40_PORT_DIR", portDir);
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(portDir);
        const auto start = Clock::now();
        program.start(QStringLiteral(VTLK40_APP_PATH), {});
        std::optional<double> shown;
        while (!shown && ms(Clock::now() - start) < 20000 &&
               program.state() != QProcess::NotRunning) {
            if (windowShown(display, DefaultRootWindow(display), "ComPort: 5"))
                shown = ms(Clock::now() - start);
            else
                std::this_thread::sleep_for(2ms);
        }
        if (shown) {
            times.push_back(*shown);
            std::this_thread::sleep_for(1500ms); // a poll or two after showing
            if (run == 0) {
                const double before = processCpuMs(program.processId());
                const auto start = Clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
                const double share =
                    100.0 * (processCpuMs(program.processId()) - before) / ms(Clock::now() - start);
                report("CPU of the idle program, no edit made yet", share, "%", "<= 1",
                       share <= 1.0);
            }
            rss = std::max(rss, peakRssKb(program.processId()));
        }
        program.terminate();
        if (!program.waitForFinished(3000))
            program.kill();
        program.waitForFinished(1000);
        std::this_thread::sleep_for(300ms); // the simulator sees the port closed
    }
    XCloseDisplay(display);
    if (times.empty()) {
        std::printf("start-up: the window never appeared\n");
        return;
    }
    report("start-up to window shown (median of 3)", median(times), "ms", "<= 1500",
           median(times) <= 1500);
    std::printf("%-44s %10.1f MiB\n", "peak resident memory of the program", rss / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    const int idleSeconds = intOption(argc, argv, "--idle-seconds", 10, 1);
    BenchEnvironment bench(argc, argv);
    const QTemporaryDir &portDir = bench.portDir;
    ScriptedPlatform &platform = bench.platform;

    sim::SimProcess sim, silent;
    sim.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    silent.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    if (!sim.start(portDir.path(), 5) || !silent.start(portDir.path(), 6, {"--silent"})) {
        std::fprintf(stderr, "the simulator did not start: %s\n",
                     qPrintable(sim.errorOutput() + silent.errorOutput()));
        return 1;
    }

    std::printf("%-44s %10s %-4s %-15s\n", "figure", "value", "", "goal");
    {
        TMainForm form(TStartup::WindowOnly);
        TZRComPort &port = configurePanelPort(form, 5);

        // 1. Read-back against the bare loop, alternating, medians of kRuns.
        const QList<QByteArray> queries = readBackQueries();
        std::vector<double> readBack, bare;
        for (int run = 0; run < kRuns; ++run) {
            port.Open();
            const auto start = Clock::now();
            form.Initialize();
            readBack.push_back(ms(Clock::now() - start));
            form.StatusTimer->stop();
            port.Close();
            bare.push_back(bareLoopMs(sim.devicePath(), queries));
        }
        const double ratio = median(readBack) / median(bare);
        std::printf("read-back %.1f ms, bare loop %.1f ms (medians of %d)\n", median(readBack),
                    median(bare), kRuns);
        report("read-back / bare loop of the 99 exchanges", ratio, "x", "<= 1.10", ratio <= 1.10);

        // 2. CPU of a query that waits the full response time.
        {
            TZRComPort quiet;
            quiet.setShowErrors(false);
            quiet.setEndOfResponse("\r");
            quiet.setResponseTime(2000);
            quiet.setPort(6);
            quiet.Open();
            SetCommunicationPort(&quiet);
            const double before = cpuMs(RUSAGE_THREAD);
            const auto start = Clock::now();
            QueryResponse(":PULS0:STAT");
            const double waited = ms(Clock::now() - start);
            const double cpu = cpuMs(RUSAGE_THREAD) - before;
            std::printf("silent instrument: waited %.0f ms\n", waited);
            report("CPU of a 2000 ms silent wait", cpu, "ms", "<= 20", cpu <= 20);
            SetCommunicationPort(&port);
        }

        // 3. The idle front panel, shown, with the status poll running; the task
        // timer, started as an edit would start it, sleeps after its first tick.
        port.Open();
        form.Initialize();
        form.show();
        form.TaskTimer->start();
        serveEventsFor(500ms);
        {
            const double before = cpuMs(RUSAGE_SELF);
            const auto start = Clock::now();
            serveEventsFor(std::chrono::seconds(idleSeconds));
            const double share = 100.0 * (cpuMs(RUSAGE_SELF) - before) / ms(Clock::now() - start);
            report("CPU of the idle front panel", share, "%", "<= 1", share <= 1.0);
        }

        // 4. Edit to wire: channel B's delay, up and down in turn.
        form.StatusTimer->stop(); // only the edits reach the transcript now
        form.ChPageControl->setCurrentIndex(1);
        serveEventsFor(100ms);
        platform.primaryDown = true;
        TPlusSpinEdit *delay = form.ChDelayAdj[2];
        delay->setValue(1e-6);
        serveEventsFor(50ms);
        std::vector<double> latencies, toQueue, toSend;
        int lost = 0;
        Clock::time_point sentAt;
        form.setQueueSender([&sentAt](const QString &line) {
            sentAt = Clock::now();
            SendCommand(line.toLatin1());
        });
        {
            TranscriptWatch watch(sim.transcriptPath());
            std::mt19937 random(40);
            std::uniform_int_distribution<int> jitter(0, 5000);
            for (int i = 0; i < kEdits; ++i) {
                QWidget *button = i % 2 ? static_cast<QWidget *>(delay->downButton())
                                        : static_cast<QWidget *>(delay->upButton());
                watch.arm();
                const auto pressed = Clock::now();
                QTest::mousePress(button, Qt::LeftButton);
                const auto queued = Clock::now();
                while (!watch.arrival() && ms(Clock::now() - pressed) < 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                QTest::mouseRelease(button, Qt::LeftButton);
                if (const auto arrived = watch.arrival()) {
                    latencies.push_back(ms(*arrived - pressed));
                    toQueue.push_back(ms(queued - pressed));
                    toSend.push_back(ms(sentAt - queued));
                } else
                    ++lost;
                // An operator's presses fall anywhere in the task timer's period.
                serveEventsFor(20ms);
                std::this_thread::sleep_for(std::chrono::microseconds(jitter(random)));
            }
        }
        platform.primaryDown = false;
        std::printf("edits: %zu measured, %d without a line; medians: press to queue %.2f ms, "
                    "queue to send %.2f ms\n",
                    latencies.size(), lost, median(toQueue), median(toSend));
        report("edit to wire (median of 50 presses)", median(latencies), "ms", "<= 7",
               median(latencies) <= 7);

        // 5. Idle after the edits: the task timer sleeps until the next line.
        serveEventsFor(100ms);
        {
            const long before = voluntarySwitches();
            const auto start = Clock::now();
            serveEventsFor(std::chrono::seconds(idleSeconds));
            const double rate = (voluntarySwitches() - before) / (ms(Clock::now() - start) / 1e3);
            report("idle wake-ups after an edit, poll off", rate, "/s", "<= 3", rate <= 3);
        }
        form.StatusTimer->start();
        serveEventsFor(1500ms);
        {
            const long before = voluntarySwitches();
            const auto start = Clock::now();
            serveEventsFor(std::chrono::seconds(idleSeconds));
            const double rate = (voluntarySwitches() - before) / (ms(Clock::now() - start) / 1e3);
            std::printf("%-44s %10.2f /s   (two exchanges a second)\n",
                        "idle wake-ups after an edit, 1 s poll on", rate);
        }
        form.StatusTimer->stop();
        form.hide();
        port.Close();
    }

    ResetCommunication();
    resetIdentity();
    silent.stop();
    // 6. The real program, with the instrument on COM5 and no other port.
    startUp(portDir.path(), idleSeconds);
    sim.stop();
    return 0;
}
