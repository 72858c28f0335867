// Memory over a long session: the front panel, shown with its command
// terminal, against vtlk40-sim with the 1 s status poll running, takes one
// edit every --edit-ms (a delay stepped up and down with the mouse, each an
// echoed exchange). After a warm-up the resident size is sampled; the figure
// is its growth per edit and that growth carried over 3600 edits (an hour at
// one edit a second), beside the goal of 1 MiB. Runs offscreen.
//   bench_soak [--minutes N] [--edit-ms MS] [--warmup-edits N] [--clear-terminal 1]
//              [--fill-terminal 0]
// The terminal's reply list keeps its last lines only; by default the warm-up
// fills it to that bound first, so the figure is the steady state of a day of
// use rather than the list's first hours of filling (--fill-terminal 0 shows
// those). --clear-terminal 1 empties the list after every edit, to tell its
// growth from the rest.

#include "bench/benchsetup.h"
#include "link/Communication.h"
#include "panel/ResponseListSink.h"
#include "panel/VTLK40_Main.h"
#include "protocol/Identity.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include "widgets/TerminalList.h"
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace
{

constexpr double kGoalMiB = 1.0;
constexpr int kHourOfEdits = 3600;

void serveEventsFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    const int minutes = intOption(argc, argv, "--minutes", 10, 1);
    const int editMs = intOption(argc, argv, "--edit-ms", 1000, 1);
    const int warmup = intOption(argc, argv, "--warmup-edits", 60, 1);
    const bool clearTerminal = intOption(argc, argv, "--clear-terminal", 0, 0) != 0;
    const bool fillTerminal = intOption(argc, argv, "--fill-terminal", 1, 0) != 0;
    BenchEnvironment bench(argc, argv);

    sim::SimProcess sim;
    if (!startSimulator(sim, bench.portDir.path(), 5))
        return 1;

    TMainForm form(TStartup::WindowOnly);
    TZRComPort &port = configurePanelPort(form, 5);
    port.Open();
    form.Initialize();
    form.show();
    form.AdvTermEnCheck->setChecked(true); // the terminal shown: every edit echoes two lines
    form.StatusTimer->start();
    TPlusSpinEdit *delay = form.ChDelayAdj[1];
    bench.platform.primaryDown = true;
    if (fillTerminal) {
        // Lines as long as the edits' own echoes, up to the list's bound.
        for (int i = 0; i < kResponseListMaxLines; ++i)
            form.ResponseList->appendPlainText(
                QStringLiteral("(12:00:00) :PULS1:DEL 0.000001004 (fill %1)").arg(i));
        std::printf("terminal filled to its bound of %d lines\n", kResponseListMaxLines);
    }

    const long total = std::max<long>(1, long(minutes) * 60000 / editMs);
    std::printf("soak: %d min, one edit every %d ms (%ld edits), warm-up %d edits\n", minutes,
                editMs, total, warmup);
    long atWarm = 0;
    std::size_t heapAtWarm = 0;
    QElapsedTimer clock;
    clock.start();
    for (long i = 0; i < total; ++i) {
        delay->setValue(i % 2 ? 1e-6 : 1e-6 + 4e-9);
        const qint64 due = (i + 1) * editMs;
        serveEventsFor(std::chrono::milliseconds(std::max<qint64>(1, due - clock.elapsed())));
        if (clearTerminal)
            form.ResponseList->clear();
        if (i + 1 == warmup) {
            malloc_trim(0);
            atWarm = procStatus(::getpid(), "VmRSS");
            heapAtWarm = mallinfo2().uordblks;
        }
    }
    bench.platform.primaryDown = false;
    malloc_trim(0);
    const long atEnd = procStatus(::getpid(), "VmRSS");
    const long measured = total - warmup;
    if (measured <= 0) {
        std::printf("too few edits after the warm-up\n");
        return 1;
    }
    const double perEditKiB = double(atEnd - atWarm) / double(measured);
    // Memory the program holds, as against pages the allocator keeps.
    const double heapPerEditKiB =
        (double(mallinfo2().uordblks) - double(heapAtWarm)) / 1024.0 / double(measured);
    const double hourMiB = perEditKiB * kHourOfEdits / 1024.0;
    std::printf("resident after warm-up %.1f MiB, at the end %.1f MiB (%ld edits later)\n",
                atWarm / 1024.0, atEnd / 1024.0, measured);
    std::printf("%-44s %10.3f KiB (heap in use: %.3f KiB)\n", "growth per edit", perEditKiB,
                heapPerEditKiB);
    std::printf("%-44s %10.2f MiB  goal <= %.0f MiB   %s\n", "growth over 3600 edits (one hour)",
                hourMiB, kGoalMiB, hourMiB <= kGoalMiB ? "met" : "MISSED");
    form.StatusTimer->stop();
    port.Close();
    ResetCommunication();
    resetIdentity();
    sim.stop();
    return hourMiB <= kGoalMiB ? 0 : 1;
}
