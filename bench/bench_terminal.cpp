// Cost of the terminal's list, each figure min / median / max of several runs
// beside its goal (judged by the median):
//   1. CPU of one exchange with the simulator (a setting and its reply echoed)
//      with the list taking it, hidden and shown, against the same exchange
//      with the list's sink detached, in the same runs;
//   2. heap the list keeps for an hour of one edit a second (two lines an
//      edit), hidden and shown, and for a day, beside the bytes of the text;
//   3. after a 1 MB reply: the cost of a later line against one before it, and
//      the CPU of the idle window afterwards.
// An exchange's figure is the exchange itself; the repaint a shown list makes
// once the window serves its events (at most one a frame, for all the lines
// that came in it) is printed beside it.
// Usage: bench_terminal [--exchanges N]

#include "bench/benchreport.h"
#include "bench/benchsetup.h"
#include "link/Communication.h"
#include "panel/ResponseListSink.h"
#include "widgets/TerminalList.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTime>
#include <QTimer>

#include <malloc.h>
#include <ctime>

namespace
{

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double heapBytes()
{
    return double(mallinfo2().uordblks);
}

void serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString echoLine(int i, bool reply)
{
    const QString time = QTime(10, 0).addMSecs(i * 1000).toString(QStringLiteral("hh:mm:ss.zzz"));
    return QStringLiteral("(%1) %2").arg(time, reply ? QStringLiteral("OK")
                                                     : QStringLiteral(":PULS1:DEL 0.000001000"));
}

// CPU per exchange (µs) over n exchanges, and of serving the window's events
// after each, as an operator's pace lets it (a shown list repaints then).
struct Cost {
    double exchange = 0;
    double events = 0;
};
Cost exchangeCostUs(int n)
{
    Cost cost;
    for (int i = 0; i < n; ++i) {
        const double start = threadCpuUs();
        SendCommand(i % 2 ? ":PULS1:DEL 0.000001" : ":PULS1:DEL 0.000002");
        const double sent = threadCpuUs();
        QCoreApplication::processEvents();
        cost.exchange += sent - start;
        cost.events += threadCpuUs() - sent;
    }
    return {cost.exchange / n, cost.events / n};
}

} // namespace

int main(int argc, char **argv)
{
    const int exchanges = intOption(argc, argv, "--exchanges", 300, 20);
    BenchEnvironment bench(argc, argv);
    sim::SimProcess sim;
    if (!startSimulator(sim, bench.portDir.path(), 5))
        return 1;
    printFigureHeader();

    TMainForm form(TStartup::WindowOnly);
    TZRComPort &port = configurePanelPort(form, 5);
    port.Open();
    form.StatusTimer->stop();
    TResponseListSink sink(form.ResponseList);

    // 1. An exchange with and without the list, hidden and shown, in turn.
    std::vector<double> none, hidden, shown, hiddenRatio, shownRatio, noneEvents, shownEvents,
        repaint;
    form.show();
    serve(200);
    exchangeCostUs(50); // warm the port, the glyph caches and the allocator
    for (int run = 0; run < 5; ++run) {
        SetTerminalSink(nullptr);
        const Cost detached = exchangeCostUs(exchanges);
        none.push_back(detached.exchange);
        noneEvents.push_back(detached.events);
        SetTerminalSink(&sink);
        form.AdvTermEnCheck->setChecked(false);
        serve(50);
        hidden.push_back(exchangeCostUs(exchanges).exchange);
        form.AdvTermEnCheck->setChecked(true);
        serve(50);
        const Cost seen = exchangeCostUs(exchanges);
        shown.push_back(seen.exchange);
        shownEvents.push_back(seen.events);
        const double settled = threadCpuUs();
        serve(50); // the frame's repaint, now due
        repaint.push_back(threadCpuUs() - settled);
        hiddenRatio.push_back(hidden.back() / none.back());
        shownRatio.push_back(shown.back() / none.back());
    }
    std::printf("one exchange (a setting and its reply), CPU of the window's thread:\n");
    printFigure("  list detached (yardstick)", none, "us", nullptr, true);
    printFigure("  list hidden", hidden, "us", nullptr, true);
    printFigure("  list shown", shown, "us", nullptr, true);
    printAtMost("  hidden / detached", hiddenRatio, "x", 1.25);
    printAtMost("  shown / detached", shownRatio, "x", 1.25);
    printFigure("  events after it, list detached", noneEvents, "us", nullptr, true);
    printFigure("  events after it, list shown", shownEvents, "us", nullptr, true);
    printFigure("  the shown list's repaint (one a frame, all its lines)", repaint, "us", nullptr,
                true);
    SetTerminalSink(nullptr);
    port.Close();

    // 2. Heap for an hour at one edit a second, and for a day (the bound).
    std::vector<double> hourHidden, hourShown, day;
    double textPerHour = 0;
    for (int run = 0; run < 3; ++run) {
        for (const bool visible : {false, true}) {
            form.AdvTermEnCheck->setChecked(visible);
            sink.clear();
            serve(20);
            malloc_trim(0);
            const double before = heapBytes();
            qint64 text = 0;
            for (int i = 0; i < 3600; ++i) {
                for (const bool reply : {false, true}) {
                    const QString line = echoLine(i, reply);
                    text += line.toUtf8().size();
                    sink.appendLine(line, reply ? kReplyColour : kSentColour);
                }
                if (visible && i % 50 == 0)
                    QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            (visible ? hourShown : hourHidden).push_back((heapBytes() - before) / 1048576.0);
            textPerHour = double(text) / 1048576.0;
            if (visible) {
                for (int i = 3600; i < 86400; ++i)
                    for (const bool reply : {false, true})
                        sink.appendLine(echoLine(i, reply), reply ? kReplyColour : kSentColour);
                QCoreApplication::processEvents();
                day.push_back((heapBytes() - before) / 1048576.0);
            }
        }
    }
    std::printf("heap the list keeps, one edit a second (text alone: %.2f MiB an hour):\n",
                textPerHour);
    printAtMost("  first hour, hidden", hourHidden, "MiB", 1);
    printAtMost("  first hour, shown", hourShown, "MiB", 1);
    printAtMost("  a day (the list at its bound)", day, "MiB", 25);

    // 3. A 1 MB reply, then more lines: each costs what it cost before.
    std::vector<double> beforeUs, afterUs, ratio, idle;
    form.AdvTermEnCheck->setChecked(true);
    for (int run = 0; run < 3; ++run) {
        sink.clear();
        serve(20);
        const auto linesCost = [&](int from) {
            double cost = 0;
            for (int i = from; i < from + 200; ++i) {
                const double start = threadCpuUs();
                sink.appendLine(echoLine(i, i % 2), i % 2 ? kReplyColour : kSentColour);
                cost += threadCpuUs() - start;
                QCoreApplication::processEvents();
            }
            return cost / 200;
        };
        beforeUs.push_back(linesCost(0));
        sink.appendLine(QStringLiteral("(10:00:00.000) ") + QString(1 << 20, u'5'), kReplyColour);
        QCoreApplication::processEvents();
        afterUs.push_back(linesCost(200));
        ratio.push_back(afterUs.back() / beforeUs.back());
        // The long line back in view, then the window left alone.
        form.ResponseList->verticalScrollBar()->setValue(
            std::max(0, form.ResponseList->verticalScrollBar()->maximum() - 200));
        serve(100);
        const double start = threadCpuUs();
        serve(2000);
        idle.push_back(100.0 * (threadCpuUs() - start) / 2e6);
    }
    std::printf("a 1 MB reply in the list, then lines at an operator's pace:\n");
    printFigure("  a line before it", beforeUs, "us", nullptr, true);
    printFigure("  a line after it", afterUs, "us", nullptr, true);
    printAtMost("  after / before", ratio, "x", 1.25);
    printAtMost("  CPU of the idle window afterwards", idle, "%", 1);
    form.hide();
    return 0;
}
