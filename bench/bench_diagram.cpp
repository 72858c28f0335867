// Cost of the timing diagram window, each figure as min / median / max of
// several runs beside its goal, at scale factors 1 and 2:
//   1. the README picture's settings in the default view: the cursor moving
//      (the picture kept, only the cursor drawn over it), and a repaint after
//      an edit (the diagram computed again, then drawn);
//   2. a 52 ns period with every channel pulsing, zoomed out so that about
//      1k, 100k and 1M edges fall into the view: a repaint (the picture drawn
//      from the kept diagram), a zoom or pan step (the diagram computed for
//      the new window, then drawn) and a cursor move.
// Goals: repaint and zoom/pan step <= 16 ms, cursor move <= 2 ms. Runs
// offscreen unless a platform is set, at the screen's scale factor
// (QT_SCALE_FACTOR=2 for twice the pixels; bench/run.sh runs both).

#include "bench/benchreport.h"
#include "tools/TimingDiagramView.h"
#include "tools/TimingDiagramWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

constexpr double kGoalMs = 16.0;

// Every channel on, normal, output on its own connector.
TimingSettings allChannelsOn(double period, double resolution, double width)
{
    TimingSettings s;
    s.period = period;
    s.resolution = resolution;
    for (int n = 1; n <= kPanelChannels; ++n) {
        TChannelState &c = s.channel(n);
        c.EnableState = 1;
        c.Polarity = 1;
        c.MuxMask = 1 << (n - 1);
        c.Amplitude = 5.0;
        c.Width = width;
        c.BurstCount = c.DutyOnCount = c.DutyOffCount = 1;
    }
    return s;
}

TimingSettings pictureSettings()
{
    TimingSettings s = allChannelsOn(1e-6, 5e-9, 200e-9);
    s.channel(1).Delay = 100e-9;
    TChannelState &b = s.channel(2);
    b.SyncSource = 1;
    b.Delay = 250e-9;
    b.Width = 40e-9;
    b.Polarity = 0;
    b.Mode = 3;
    b.DutyOffCount = 2;
    TChannelState &c = s.channel(3);
    c.Delay = 600e-9;
    c.Width = 150e-9;
    c.Mode = 2;
    c.BurstCount = 3;
    c.WaitCount = 1;
    s.channel(4).EnableState = 0;
    s.channel(5).MuxMask = 0b101;
    TChannelState &f = s.channel(6);
    f.SyncSource = 5;
    f.Delay = 50e-9;
    f.Width = 1.2e-6;
    return s;
}

// Every channel pulsing at the shortest period of the 4 ns grid.
TimingSettings denseSettings()
{
    TimingSettings s = allChannelsOn(52e-9, 4e-9, 20e-9);
    for (int n = 1; n <= kPanelChannels; ++n)
        s.channel(n).Delay = 4e-9 * n;
    return s;
}

std::size_t edgesShown(const TTimingDiagramView &view)
{
    // Listed apart from the view, which draws a wide window from columns.
    const TimingDiagram d = buildTimingDiagram(view.settings(), view.timeFrom(), view.timeTo());
    std::size_t count = 0;
    for (const TimingTrace &trace : d.traces)
        count += trace.edges.size() + trace.fires.size();
    return count;
}

// Milliseconds of each of `runs` paints of the view into an image at `ratio`;
// prepare(i) runs before each and is timed with it. Through the widget's own
// paint (cached picture) when viaWidget, else the whole picture is drawn.
std::vector<double> paintMs(TTimingDiagramView &view, qreal ratio, int runs, bool viaWidget,
                            const std::function<void(int)> &prepare)
{
    QImage image((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        prepare(i);
        if (viaWidget) {
            view.render(&image);
        } else {
            QPainter p(&image);
            view.drawDiagram(p, view.size(), true);
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TimingSettings shown = pictureSettings();
    TTimingDiagramWindow window([&shown] { return shown; });
    window.showDiagram();
    QApplication::processEvents();
    TTimingDiagramView &view = *window.view();
    std::printf("timing diagram, view %dx%d, default span %s .. %s\n", view.width(), view.height(),
                qPrintable(formatTime(view.timeFrom())), qPrintable(formatTime(view.timeTo())));

    const double x0 = view.plotRect().left();
    const int w = view.plotRect().width();
    const auto moveCursor = [&](int i) { view.setCursorX(x0 + (i * 7) % w); };
    bool met = true;
    printFigureHeader();
    {
        const qreal ratio = view.devicePixelRatioF();
        std::printf("scale factor %.0f, the README picture's settings, default view\n", ratio);
        view.setSettings(pictureSettings());
        view.fitPeriods();
        paintMs(view, ratio, 1, true, [](int) {}); // the picture, once
        met &= printAtMost("  cursor moving", paintMs(view, ratio, 200, true, moveCursor), "ms", 2);
        TimingSettings edited = pictureSettings();
        met &= printAtMost("  repaint after an edit (diagram recomputed)",
                           paintMs(view, ratio, 50, false,
                                   [&](int i) {
                                       edited.channel(1).Delay = 100e-9 + 5e-9 * (i % 20);
                                       view.setSettings(edited);
                                   }),
                           "ms", kGoalMs);

        view.setSettings(denseSettings());
        for (const double periods : {80.0, 8000.0, 80000.0}) {
            const double span = periods * 52e-9;
            view.setTimeWindow(0, span);
            const std::size_t edges = edgesShown(view);
            std::printf("scale factor %.0f, 52 ns period, %.0f periods: %zu edges in the view\n",
                        ratio, periods, edges);
            met &= printAtMost("  repaint (diagram kept)",
                               paintMs(view, ratio, 10, false, [](int) {}), "ms", kGoalMs);
            met &= printAtMost("  zoom or pan step (diagram recomputed)",
                               paintMs(view, ratio, 10, false,
                                       [&](int i) {
                                           const double shift = span * 0.01 * (i % 2 ? 1 : -1);
                                           view.setTimeWindow(view.timeFrom() + shift,
                                                              view.timeTo() + shift);
                                       }),
                               "ms", kGoalMs);
            paintMs(view, ratio, 1, true, [](int) {});
            met &=
                printAtMost("  cursor move", paintMs(view, ratio, 50, true, moveCursor), "ms", 2);
        }
    }
    return met ? 0 : 1;
}
