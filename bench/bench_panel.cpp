// Speed of the front panel against vtlk40-sim on a pseudo-terminal, each
// figure printed as min / median / max of several runs beside its goal
// (judged by the median):
//   1. a full read-back (99 queries) against the same 99 exchanges written
//      straight on the device (purge, write, read to CR), in the
//      same runs: the first read-back of a fresh window (what start-up does)
//      and a second one (Tools > Refresh), against the simulator answering at
//      once and against one pacing its replies at 115200 baud;
//   2. CPU time of one query waiting the full 2000 ms for a silent instrument;
//   3. CPU use of the idle front panel (task timer, 1 s poll, System page),
//      in this process offscreen and, with a display, of the real program;
//   4. edit to wire: a press on a delay editor's up or down button until the
//      line reaches the simulator, 50 presses;
//   5. wake-ups of the idle panel after those edits: voluntary context
//      switches of the main thread (/proc/PID/status) per second, with the
//      status poll off (the panel's own timers) and on;
//   6. start-up of the real program until its window is shown (the window
//      found by its _NET_WM_PID, so another copy on the display is not timed;
//      needs an X display, bench/run.sh provides one), its wake-ups over all
//      threads with the poll running, and its peak resident memory;
//   7. wake-ups of the real program's threads with a delay editor focused by
//      a click, while its caret blinks and once it rests, poll on and off,
//      beside the same program with nothing focused.
// Usage: bench_panel [--idle-seconds N]

#include "bench/benchreport.h"
#include "bench/benchsetup.h"
#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "simulator/SimProcess.h"
#include "widgets/CaretBlink.h"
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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <tuple>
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
    return procStatus(::getpid(), "voluntary_ctxt_switches");
}

double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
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

// The process that owns a window, as it says itself (_NET_WM_PID); 0 when unsaid.
unsigned long windowPid(Display *display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<unsigned long *>(data);
        XFree(data);
    }
    return pid;
}

// A viewable window of process pid whose name contains `part`; 0 when none.
Window shownWindow(Display *display, Window window, unsigned long pid, const char *part)
{
    XWindowAttributes attributes{};
    char *name = nullptr;
    bool found = false;
    if (XFetchName(display, window, &name) && name) {
        found = std::strstr(name, part) && windowPid(display, window) == pid &&
                XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable;
        XFree(name);
    }
    if (found)
        return window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window shown = 0;
    for (unsigned i = 0; i < count && !shown; ++i)
        shown = shownWindow(display, children[i], pid, part);
    if (children)
        XFree(children);
    return shown;
}

bool windowShown(Display *display, Window window, unsigned long pid, const char *part)
{
    return shownWindow(display, window, pid, part) != 0;
}

long peakRssKb(qint64 pid)
{
    return procStatus(pid, "VmHWM");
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

// Context switches of every thread of a process so far: each is one wake-up.
long processSwitches(qint64 pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 tid = task.toLongLong();
        total += procStatus(tid, "voluntary_ctxt_switches") +
                 procStatus(tid, "nonvoluntary_ctxt_switches");
    }
    return total;
}

// Rates of `count` over `windows` spans of `each`, one per span.
template <class Counter>
std::vector<double> ratesPerSecond(Counter count, int windows, std::chrono::milliseconds each,
                                   const std::function<void(std::chrono::milliseconds)> &wait)
{
    std::vector<double> rates;
    for (int i = 0; i < windows; ++i) {
        const double before = count();
        const auto start = Clock::now();
        wait(each);
        rates.push_back((count() - before) / (ms(Clock::now() - start) / 1e3));
    }
    return rates;
}

// The real program on the simulator's port folder, on the real display.
void startProgram(QProcess &program, const QString &portDir, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VTLK40_PORT_DIR", portDir);
    // What the program remembers between runs stays with this run.
    env.insert("XDG_DATA_HOME", portDir + "/xdg-data");
    env.insert("XDG_STATE_HOME", portDir + "/xdg-state");
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(portDir);
    program.start(QStringLiteral(VTLK40_APP_PATH), arguments);
    program.waitForStarted();
}

void startUp(const QString &portDir, int idleSeconds)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("start-up: skipped (no X display; run bench/run.sh)\n");
        return;
    }
    std::vector<double> times, cpu, wakeUps;
    long rss = 0;
    const auto sleepFor = [](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); };
    const auto span = std::chrono::milliseconds(std::max(1000, idleSeconds * 1000 / 3));
    for (int run = 0; run < 3; ++run) {
        QProcess program;
        const auto start = Clock::now();
        startProgram(program, portDir, {});
        const auto pid = static_cast<unsigned long>(program.processId());
        std::optional<double> shown;
        while (!shown && ms(Clock::now() - start) < 20000 &&
               program.state() != QProcess::NotRunning) {
            if (windowShown(display, DefaultRootWindow(display), pid, "ComPort: 5"))
                shown = ms(Clock::now() - start);
            else
                std::this_thread::sleep_for(2ms);
        }
        if (shown) {
            times.push_back(*shown);
            std::this_thread::sleep_for(1500ms); // a poll or two after showing
            const qint64 id = program.processId();
            const double before = processCpuMs(id);
            const auto idleStart = Clock::now();
            const std::vector<double> rates =
                ratesPerSecond([id] { return double(processSwitches(id)); }, 1, span, sleepFor);
            cpu.push_back(100.0 * (processCpuMs(id) - before) / ms(Clock::now() - idleStart));
            wakeUps.insert(wakeUps.end(), rates.begin(), rates.end());
            rss = std::max(rss, peakRssKb(id));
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
    printAtMost("program: start-up to its window shown", times, "ms", 350);
    printAtMost("program: CPU idle, 1 s poll, no edit yet", cpu, "%", 1);
    printAtMost("program: wake-ups of all threads, 1 s poll", wakeUps, "/s", 8);
    printFigure("program: peak resident memory", {rss / 1024.0}, "MiB", nullptr, true);
}

// Clicks at (x, y) within window, as an operator's mouse does.
bool clickAt(Window window, int x, int y)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"),
                              QString::number(window), QString::number(x), QString::number(y),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// The real program as an operator leaves it: a delay editor keeps the focus
// after a click on its up button. Wake-ups of all its threads while the caret
// blinks and once it rests, beside the same program with nothing focused in
// the same run (the yardstick); with the instrument on COM5 and its 1 s poll,
// and in --demo, where nothing polls.
void focusedIdle(const QString &portDir, int idleSeconds)
{
    Display *display = XOpenDisplay(nullptr);
    QProcess probe;
    probe.start(QStringLiteral("xdotool"), {QStringLiteral("version")});
    if (!display || !probe.waitForFinished(5000) || probe.exitCode() != 0) {
        std::printf("focused editor: skipped (needs an X display and xdotool; run bench/run.sh)\n");
        if (display)
            XCloseDisplay(display);
        return;
    }
    const auto sleepFor = [](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); };
    const auto span = std::chrono::milliseconds(std::max(2000, idleSeconds * 1000 / 3));
    const Window root = DefaultRootWindow(display);
    std::vector<double> nothing[2], blinking[2], resting[2];
    for (int run = 0; run < 3; ++run) {
        for (int demo = 0; demo < 2; ++demo) {
            QProcess program;
            startProgram(program, portDir,
                         demo ? QStringList{QStringLiteral("--demo")} : QStringList{});
            const auto pid = static_cast<unsigned long>(program.processId());
            const char *caption = demo ? "Demo" : "ComPort: 5";
            Window main = 0;
            const auto start = Clock::now();
            while (!main && ms(Clock::now() - start) < 20000 &&
                   program.state() != QProcess::NotRunning) {
                main = shownWindow(display, root, pid, caption);
                // --demo first says what it is in a box of its own; Enter closes it.
                if (!main && demo && shownWindow(display, root, pid, "vtlk40"))
                    QProcess::execute(QStringLiteral("xdotool"),
                                      {QStringLiteral("key"), QStringLiteral("Return")});
                std::this_thread::sleep_for(50ms);
            }
            if (main) {
                const qint64 id = program.processId();
                const auto switches = [id] { return double(processSwitches(id)); };
                std::this_thread::sleep_for(1500ms);
                const auto quiet = ratesPerSecond(switches, 1, span, sleepFor);
                nothing[demo].insert(nothing[demo].end(), quiet.begin(), quiet.end());
                clickAt(main, 90, 363);  // the page of channel B
                std::this_thread::sleep_for(300ms);
                clickAt(main, 191, 428); // its delay editor's up button
                const auto clicked = Clock::now();
                std::this_thread::sleep_for(1000ms); // the click's own events are over
                const auto blink = ratesPerSecond(switches, 1, 3000ms, sleepFor);
                blinking[demo].insert(blinking[demo].end(), blink.begin(), blink.end());
                std::this_thread::sleep_until(clicked + std::chrono::milliseconds(kCaretBlinkRestMs) +
                                              1500ms);
                const auto rest = ratesPerSecond(switches, 1, span, sleepFor);
                resting[demo].insert(resting[demo].end(), rest.begin(), rest.end());
            }
            program.terminate();
            if (!program.waitForFinished(3000))
                program.kill();
            program.waitForFinished(1000);
            std::this_thread::sleep_for(300ms);
        }
    }
    XCloseDisplay(display);
    if (nothing[0].empty() || nothing[1].empty()) {
        std::printf("focused editor: the window never appeared\n");
        return;
    }
    for (int demo = 0; demo < 2; ++demo) {
        std::printf("program, wake-ups of all threads, %s:\n",
                    demo ? "poll off (--demo)" : "1 s poll on");
        printFigure("  nothing focused (yardstick)", nothing[demo], "/s", nullptr, true);
        printFigure("  delay editor focused, caret blinking", blinking[demo], "/s", nullptr, true);
        printAtMost("  delay editor focused, caret at rest", resting[demo], "/s", demo ? 1 : 6);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int idleSeconds = intOption(argc, argv, "--idle-seconds", 10, 1);
    BenchEnvironment bench(argc, argv);
    const QTemporaryDir &portDir = bench.portDir;
    ScriptedPlatform &platform = bench.platform;

    sim::SimProcess sim, silent, paced;
    if (!startSimulator(sim, portDir.path(), 5) ||
        !startSimulator(silent, portDir.path(), 6, {"--silent"}) ||
        !startSimulator(paced, portDir.path(), 7, {"--line-rate", "115200"}))
        return 1;

    printFigureHeader();
    // 1. Read-back against the bare loop on the same peer, in turn within each
    // run: the first read-back of a fresh window, as start-up runs it, then a
    // second one, as Tools > Refresh runs it, then the bare loop.
    const QList<QByteArray> queries = readBackQueries();
    for (const auto &[peer, com, name] :
         {std::tuple{&sim, 5, "at once"}, std::tuple{&paced, 7, "paced at 115200 baud"}}) {
        std::vector<double> first, refresh, bare, firstRatio, refreshRatio;
        // The yardstick is fair only if it writes what the panel writes: the
        // lines each wrote, as the simulator received them, side by side.
        QStringList firstLines, refreshLines, bareLines;
        const auto linesSince = [peer](qsizetype &seen) {
            const QStringList all = peer->transcriptLines();
            const QStringList since = all.mid(seen);
            seen = all.size();
            return since;
        };
        qsizetype seen = peer->transcriptLines().size();
        for (int run = 0; run < kRuns; ++run) {
            TMainForm fresh(TStartup::WindowOnly);
            TZRComPort &freshPort = configurePanelPort(fresh, com);
            freshPort.Open();
            linesSince(seen);
            auto start = Clock::now();
            fresh.Initialize();
            first.push_back(ms(Clock::now() - start));
            firstLines = linesSince(seen);
            start = Clock::now();
            fresh.Initialize();
            refresh.push_back(ms(Clock::now() - start));
            refreshLines = linesSince(seen);
            fresh.StatusTimer->stop();
            freshPort.Close();
            bare.push_back(bareLoopMs(peer->devicePath(), queries));
            bareLines = linesSince(seen);
            firstRatio.push_back(first.back() / bare.back());
            refreshRatio.push_back(refresh.back() / bare.back());
        }
        const bool fair = firstLines == bareLines && refreshLines == bareLines;
        std::printf("lines on the wire in the last run: read-back %lld, Refresh %lld, bare loop "
                    "%lld: %s\n",
                    qlonglong(firstLines.size()), qlonglong(refreshLines.size()),
                    qlonglong(bareLines.size()),
                    fair ? "the same lines in the same order" : "NOT THE SAME: the yardstick is unfair");
        if (!fair)
            for (qsizetype i = 0; i < std::max(firstLines.size(), bareLines.size()); ++i)
                if (firstLines.value(i) != bareLines.value(i) || refreshLines.value(i) != bareLines.value(i))
                    std::printf("  line %lld: read-back \"%s\", Refresh \"%s\", bare \"%s\"\n",
                                qlonglong(i + 1), qPrintable(firstLines.value(i)),
                                qPrintable(refreshLines.value(i)), qPrintable(bareLines.value(i)));
        std::printf("read-back, simulator answering %s:\n", name);
        printFigure("  bare loop of the 99 exchanges", bare, "ms", nullptr, true);
        printFigure("  first read-back of a fresh window (start-up)", first, "ms", nullptr, true);
        printFigure("  read-back again (Refresh)", refresh, "ms", nullptr, true);
        printAtMost("  start-up read-back / bare loop", firstRatio, "x", 1.05);
        printAtMost("  Refresh / bare loop", refreshRatio, "x", 1.10);
    }
    paced.stop();
    {
        TMainForm form(TStartup::WindowOnly);
        TZRComPort &port = configurePanelPort(form, 5);

        // 2. CPU of a query that waits the full response time.
        {
            TZRComPort quiet;
            quiet.setShowErrors(false);
            quiet.setEndOfResponse("\r");
            quiet.setResponseTime(2000);
            quiet.setPort(6);
            quiet.Open();
            SetCommunicationPort(&quiet);
            std::vector<double> cpu;
            for (int run = 0; run < 3; ++run) {
                const double before = cpuMs(RUSAGE_THREAD);
                QueryResponse(":PULS0:STAT");
                cpu.push_back(cpuMs(RUSAGE_THREAD) - before);
            }
            printAtMost("CPU of a 2000 ms silent wait", cpu, "ms", 20);
            SetCommunicationPort(&port);
        }

        // 3. The idle front panel, shown, with the status poll running; the task
        // timer, started as an edit would start it, sleeps after its first tick.
        port.Open();
        form.Initialize();
        form.show();
        form.TaskTimer->start();
        serveEventsFor(500ms);
        const auto span = std::chrono::milliseconds(std::max(1000, idleSeconds * 1000 / 3));
        printAtMost("CPU of the idle front panel",
                    ratesPerSecond([] { return cpuMs(RUSAGE_SELF) / 10; }, 3, span, serveEventsFor),
                    "%", 1);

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
        printAtMost("edit to wire (50 presses)", latencies, "ms", 7);

        // 5. Idle after the edits: the task timer sleeps until the next line.
        serveEventsFor(100ms);
        const auto switches = [] { return double(voluntarySwitches()); };
        printAtMost("idle wake-ups after an edit, poll off",
                    ratesPerSecond(switches, 3, span, serveEventsFor), "/s", 3);
        form.StatusTimer->start();
        serveEventsFor(1500ms);
        printFigure("idle wake-ups after an edit, 1 s poll on",
                    ratesPerSecond(switches, 3, span, serveEventsFor), "/s", nullptr, true);
        form.StatusTimer->stop();
        form.hide();
        port.Close();
    }

    ResetCommunication();
    resetIdentity();
    silent.stop();
    // 6. The real program, with the instrument on COM5 and no other port.
    startUp(portDir.path(), idleSeconds);
    focusedIdle(portDir.path(), idleSeconds);
    sim.stop();
    return 0;
}
