// Repaint time of the timing diagram window, each figure beside its goal:
//   1. the default view as the cursor moves over it (the diagram computed
//      once, only drawn), median of 200 repaints, at scale factors 1 and 2;
//   2. the default view after an edit (the diagram computed again, then drawn);
//   3. for reference, the widest window the view allows.
// The settings are those of the README's picture: six channels with a sync
// chain, burst, duty cycle, wait count, inversion, a multiplexer OR and a
// width past the period. Runs offscreen unless a platform is set.

#include "tools/TimingDiagramView.h"
#include "tools/TimingDiagramWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kRepaints = 200;
constexpr double kGoalMs = 16.0;

TimingSettings pictureSettings()
{
    TimingSettings s;
    s.period = 1e-6;
    s.resolution = 5e-9;
    for (int n = 1; n <= kPanelChannels; ++n) {
        TChannelState &c = s.channel(n);
        c.EnableState = 1;
        c.Polarity = 1;
        c.MuxMask = 1 << (n - 1);
        c.Amplitude = 5.0;
        c.Width = 200e-9;
        c.BurstCount = c.DutyOnCount = c.DutyOffCount = 1;
    }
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of one repaint, median of kRepaints; before each one the view
// forgets its diagram when rebuild is set.
template <class Prepare> double repaintMs(TTimingDiagramView &view, qreal ratio, Prepare prepare)
{
    QImage image((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> times;
    for (int i = 0; i < kRepaints; ++i) {
        prepare(i);
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        view.drawDiagram(p, view.size(), true);
        p.end();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

void report(const char *what, double value, bool goal)
{
    if (goal)
        std::printf("%-52s %8.2f ms   goal <= %.0f ms   %s\n", what, value, kGoalMs,
                    value <= kGoalMs ? "met" : "MISSED");
    else
        std::printf("%-52s %8.2f ms   (reference)\n", what, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TTimingDiagramWindow window([] { return pictureSettings(); });
    window.showDiagram();
    QApplication::processEvents();
    TTimingDiagramView &view = *window.view();
    std::printf("timing diagram, view %dx%d, default span %s .. %s\n", view.width(), view.height(),
                qPrintable(formatTime(view.timeFrom())), qPrintable(formatTime(view.timeTo())));

    const double x0 = view.plotRect().left();
    const double w = view.plotRect().width();
    const auto moveCursor = [&](int i) { view.setCursorX(x0 + (i * 7) % int(w)); };
    bool met = true;
    for (const qreal ratio : {1.0, 2.0}) {
        const double cursor = repaintMs(view, ratio, moveCursor);
        std::printf("scale factor %.0f\n", ratio);
        report("  default view, cursor moving", cursor, true);
        TimingSettings edited = pictureSettings();
        const double rebuilt = repaintMs(view, ratio, [&](int i) {
            edited.channel(1).Delay = 100e-9 + 5e-9 * (i % 20);
            view.setSettings(edited);
            moveCursor(i);
        });
        report("  default view after an edit (diagram recomputed)", rebuilt, true);
        met = met && cursor <= kGoalMs && rebuilt <= kGoalMs;
    }
    view.setSettings(pictureSettings());
    view.setTimeWindow(0, 1e-6 * double(kMaxWindowPeriods));
    const double widest = repaintMs(view, 1.0, [&](int i) {
        view.setTimeWindow(1e-9 * (i % 2), 1e-9 * (i % 2) + 1e-6 * double(kMaxWindowPeriods));
    });
    const QByteArray widestText = QStringLiteral("widest window (%1 periods), recomputed")
                                      .arg(std::lround((view.timeTo() - view.timeFrom()) / 1e-6))
                                      .toUtf8();
    report(widestText.constData(), widest, false);
    return met ? 0 : 1;
}
