// How long the window can be held up by an instrument that stops answering:
// the front panel reads back a simulated instrument, which is then stopped
// (SIGSTOP: it keeps the line open but answers nothing). The first status
// poll after that waits its full response time (2000 ms) for the reply;
// from then on the poll only probes. Measured: the longest gap between the
// ticks of a 10 ms timer after that first timeout, over several seconds in
// which the operator also edits, refreshes and saves. Goal: at most 150 ms.
// Usage: bench_stall [--seconds N]

#include "bench/benchreport.h"
#include "bench/benchsetup.h"
#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Channels.h"
#include "protocol/Identity.h"
#include "simulator/SimProcess.h"
#include "widgets/plussped.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kGoalMs = 150;

// Serves events until done() or the time is up; the longest gap between two
// ticks of a 10 ms timer meanwhile (the window could not react that long).
template <typename Done> qint64 longestGap(int forMs, Done done)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(10);
    QEventLoop loop;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
        if (done())
            loop.quit();
    });
    QTimer::singleShot(forMs, &loop, &QEventLoop::quit);
    sinceTick.start();
    probe.start();
    loop.exec();
    return std::max(longest, sinceTick.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = intOption(argc, argv, "--seconds", 8, 2);
    BenchEnvironment bench(argc, argv);
    ScriptedPlatform &platform = bench.platform;

    sim::SimProcess sim;
    if (!startSimulator(sim, bench.portDir.path(), 5))
        return 1;

    TMainForm form(TStartup::WindowOnly);
    if (!configurePanelPort(form, 5).Open()) {
        std::fprintf(stderr, "COM5 did not open\n");
        return 1;
    }
    form.Initialize();
    if (!form.linkState().lastReadBackComplete()) {
        std::fprintf(stderr, "the read-back did not complete\n");
        return 1;
    }

    ::kill(pid_t(sim.process().processId()), SIGSTOP);
    const auto silent = [&] { return form.linkState().condition() == LinkCondition::NotAnswering; };
    const qint64 first = longestGap(5000, silent);
    if (!silent()) {
        std::fprintf(stderr, "the panel never noticed the silent instrument\n");
        ::kill(pid_t(sim.process().processId()), SIGCONT);
        return 1;
    }

    // The operator keeps working: a delay stepped with the mouse every 300 ms,
    // Refresh and Save Settings To File once each.
    QTimer edits;
    edits.setInterval(300);
    platform.primaryDown = true;
    int step = 0;
    QObject::connect(&edits, &QTimer::timeout, [&] {
        form.ChDelayAdj[1]->setValue(form.ChDelayAdj[1]->value() + 4e-9);
        if (++step == 5)
            form.Up1Click(form.Up1);
        if (step == 10)
            form.SaveSettingsToFile1Click(form.SaveSettingsToFile1);
    });
    edits.start();
    // Three spans in a row, each with its longest stall.
    std::vector<double> after;
    for (int span = 0; span < 3; ++span)
        after.push_back(double(longestGap(seconds * 1000 / 3, [] { return false; })));
    edits.stop();
    ::kill(pid_t(sim.process().processId()), SIGCONT);

    std::printf("%-56s %6lld ms (the response time, once)\n",
                "stall of the poll that meets the silence first", static_cast<long long>(first));
    const bool met =
        printAtMost("longest event-loop stall after the first timeout", after, "ms", kGoalMs);
    return met ? 0 : 1;
}
