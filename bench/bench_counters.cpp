// Cost of a repaint of the Counters window's plot, min / median / max of
// several runs, for an hour and a day of samples at one a second, the whole
// span in view (every sample falls into the drawing). Goal: <= 16 ms a
// repaint (one frame at 60 Hz). Beside it, as the yardstick, the same
// samples drawn as one polyline through every point, as a plot that does not
// reduce them per pixel column draws them (at scale factor 1 only). Runs
// offscreen unless a platform is set, at the screen's scale factor.

#include "bench/benchreport.h"
#include "tools/CounterPlotView.h"
#include "tools/CountersWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kRuns = 25;
// Drawing every point is slow: a few runs tell its cost.
constexpr int kYardstickRuns = 5;

// A day-like input: the count rises about 1 kHz, the period wanders about
// 1 ms with noise, a fault now and then.
void fill(TCountersWindow &window, int samples)
{
    auto &series = const_cast<CounterSeries &>(window.series());
    std::uint32_t count = 0;
    for (int i = 0; i < samples; ++i) {
        count += 1000 + std::uint32_t(i % 7);
        const double period = 1e-3 * (1 + 1e-4 * std::sin(i / 300.0) + 2e-5 * ((i * 7919) % 13));
        series.add(i, count, period, (i / 1000) % 17 == 3 ? 2 : 0);
    }
    window.view()->showAll();
}

std::vector<double> plotMs(TCountersWindow &window, qreal ratio)
{
    TCounterPlotView &view = *window.view();
    QImage image((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        view.drawPlot(p, view.size());
        p.end();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return times;
}

// The yardstick: every sample of both traces joined by one polyline each.
std::vector<double> everyPointMs(const TCountersWindow &window, qreal ratio)
{
    const TCounterPlotView &view = *window.view();
    const CounterSeries &series = window.series();
    QImage image((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> times;
    for (int i = 0; i < kYardstickRuns; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (CounterTrace trace : {CounterTrace::Rate, CounterTrace::Period}) {
            const QRect area = view.plotArea(view.size(), trace);
            const CounterStats st = series.stats(trace, series.firstTime(), series.lastTime() + 1);
            const double span = std::max(st.max - st.min, 1e-30);
            const double t0 = series.firstTime();
            const double tw = std::max(series.lastTime() - t0, 1.0);
            QPolygonF line;
            line.reserve(qsizetype(series.samples().size()));
            for (const CounterSample &s : series.samples())
                if (const auto v = traceValue(s, trace))
                    line.append(QPointF(area.left() + (s.t - t0) / tw * area.width(),
                                        area.bottom() - (*v - st.min) / span * area.height()));
            p.setPen(QPen(Qt::blue, 1));
            p.drawPolyline(line);
        }
        p.end();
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
    const qreal ratio = qApp->devicePixelRatio();
    // At scale 2 the every-point polyline takes seconds a run: scale 1 tells it.
    const bool yardstick =
        ratio == 1 && !QCoreApplication::arguments().contains(QStringLiteral("--no-yardstick"));

    bool met = true;
    std::printf("counters plot, scale factor %g\n", ratio);
    printFigureHeader();
    for (const int samples : {3600, 86400}) {
        TCountersWindow window;
        window.showCounters();
        QApplication::processEvents();
        fill(window, samples);
        char what[96];
        std::snprintf(what, sizeof what, "repaint, %d samples in view (%dx%d)", samples,
                      window.view()->width(), window.view()->height());
        met = printAtMost(what, plotMs(window, ratio), "ms", 16.0) && met;
        if (!yardstick)
            continue;
        std::snprintf(what, sizeof what, "  yardstick: every point drawn, %d samples", samples);
        printFigure(what, everyPointMs(window, ratio), "ms", nullptr, true);
    }
    return met ? 0 : 1;
}
