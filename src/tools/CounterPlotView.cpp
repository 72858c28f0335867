/*
 * Draws two traces of a counter series, one above the other over a shared time axis, and lets
 * keys, wheel and mouse move the time window. The window is the pair m_from and m_to, in seconds
 * from m_start. While m_follow is set, seriesChanged recomputes the pair from the series; panning
 * or zooming goes through setTimeWindow, which clears the flag until showAll sets it again.
 * Painting changes none of this: it asks the series for one summary column per pixel and draws
 * those, whatever the number of samples.
 */
#include "tools/CounterPlotView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLeft = 96; // value labels
constexpr int kRight = 16;
constexpr int kTop = 8;
constexpr int kTitle = 20; // the trace's name and its min/mean/max above each plot
constexpr int kAxis = 24;  // time labels under the lower plot
constexpr int kGap = 10;
constexpr int kFontPx = 12;
// The narrowest span shown, and how far a step pans or zooms.
constexpr double kMinSpan = 5.0;
// The least span shown while following, in seconds, so that a young series does not fill the whole
// width.
constexpr double kDefaultSpan = 60.0;
constexpr double kPanStep = 0.1;
constexpr double kZoomStep = 1.5;

const QColor kTraceColour(0x15, 0x65, 0xC0);
// Partly transparent, and painted before the grid and the trace so that both stay readable over
// it.
const QColor kFaultColour(0xE5, 0x39, 0x35, 70);
const QColor kGridColour(0xE0, 0xE0, 0xE0);

struct TraceInfo {
    const char *title;
    const char *unit;
};
TraceInfo infoOf(CounterTrace trace)
{
    return trace == CounterTrace::Rate ? TraceInfo{"Shot rate", "/s"}
                                       : TraceInfo{"Trigger period", "s"};
}
} // namespace

// Picks the largest prefix not above the value: 2.5e-7 with "s" passes over "µ" and becomes "250
// ns". The factor just below 1 lets a value that rounding left a hair under a step still take that
// step's prefix. Anything smaller than 1e-12 is also written with "p".
QString siText(double value, const char *unit, int digits)
{
    static constexpr struct {
        double scale;
        const char *prefix;
    } kPrefixes[] = {{1e9, "G"},  {1e6, "M"},  {1e3, "k"},  {1, ""},
                     {1e-3, "m"}, {1e-6, "µ"}, {1e-9, "n"}, {1e-12, "p"}};
    // Zero and non-finite values fit no prefix and are written with the bare unit.
    if (value == 0 || !std::isfinite(value))
        return QString::number(value) + u' ' + QString::fromUtf8(unit);
    for (const auto &p : kPrefixes) {
        if (std::abs(value) >= p.scale * (1 - 1e-12) || p.scale == 1e-12)
            return QString::number(value / p.scale, 'g', digits) + u' ' +
                   QString::fromUtf8(p.prefix) + QString::fromUtf8(unit);
    }
    return {};
}

TCounterPlotView::TCounterPlotView(const CounterSeries *series, QWidget *parent)
    : QWidget(parent), m_series(series)
{
    setObjectName(QStringLiteral("CounterPlotView"));
    // The keys arrive only with the focus, which a click or Tab gives.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(400, 260);
    // Qt then skips clearing the background, so painting must cover every pixel; the white fill in
    // drawPlot does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCounterPlotView::seriesChanged()
{
    if (m_follow) {
        // Following shows the whole series but at least 60 s. With samples from 0 to 20 the span
        // is 60 and the start would be -40, so the window is moved to 0 to 60 and the trace grows
        // from the left.
        const double span = std::max(m_series->lastTime() - m_series->firstTime(), kDefaultSpan);
        m_from = m_series->lastTime() - span;
        m_to = m_series->lastTime();
        if (m_from < m_series->firstTime()) {
            m_from = m_series->firstTime();
            m_to = m_from + span;
        }
    }
    // Needed without following too: new samples may fall inside the fixed window.
    update();
}

void TCounterPlotView::showAll()
{
    m_follow = true;
    seriesChanged();
}

void TCounterPlotView::setTimeWindow(double from, double to)
{
    // A span under 5 s is widened around its middle: 10 to 12 becomes 8.5 to 13.5. This also keeps
    // the span above zero for the divisions made with it.
    if (!(to - from >= kMinSpan)) {
        const double middle = (from + to) / 2;
        from = middle - kMinSpan / 2;
        to = middle + kMinSpan / 2;
    }
    m_follow = false;
    m_from = from;
    m_to = to;
    update();
}

void TCounterPlotView::moveWindow(double from, double to)
{
    setTimeWindow(from, to);
}

bool TCounterPlotView::key(int key)
{
    const double span = m_to - m_from;
    const double middle = m_from + span / 2;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // A tenth of the span: 6 s of a 60 s window, so a step looks the same at any zoom.
        const double step = (key == Qt::Key_Left ? -kPanStep : kPanStep) * span;
        moveWindow(m_from + step, m_to + step);
        return true;
    }
    case Qt::Key_Plus:
    // "=" counts as plus because both share a key on common layouts, which saves holding Shift.
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        // Zooms about the middle: 60 s becomes 40 s going in and 90 s going out.
        const double half = span / 2 * (key == Qt::Key_Minus ? kZoomStep : 1 / kZoomStep);
        moveWindow(middle - half, middle + half);
        return true;
    }
    case Qt::Key_Home:
        showAll();
        return true;
    default:
        return false;
    }
}

// Splits the height left after margins, titles, gap and axis into two equal plots. At a height of
// 400, 318 remain and each gets 159: the upper starts at y = 28, the lower at 217 and ends 24
// above the bottom, where the time labels go. Both have the same left edge and width, so one time
// scale serves them.
QRect TCounterPlotView::plotArea(QSize size, CounterTrace trace) const
{
    const int inner = size.height() - kTop - kAxis - 2 * kTitle - kGap;
    const int h = std::max(inner / 2, 10);
    const int w = std::max(size.width() - kLeft - kRight, 10);
    const int y = trace == CounterTrace::Rate ? kTop + kTitle : kTop + 2 * kTitle + h + kGap;
    return {kLeft, y, w, h};
}

// Draws for the size it is given and not the widget's own, so the painter may belong to another
// surface.
void TCounterPlotView::drawPlot(QPainter &p, QSize size) const
{
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    QFont font = this->font();
    font.setPixelSize(kFontPx);
    p.setFont(font);
    drawTrace(p, plotArea(size, CounterTrace::Rate), CounterTrace::Rate);
    drawTrace(p, plotArea(size, CounterTrace::Period), CounterTrace::Period);
    drawTimeAxis(p, plotArea(size, CounterTrace::Period));
}

void TCounterPlotView::drawTrace(QPainter &p, QRect area, CounterTrace trace) const
{
    const TraceInfo info = infoOf(trace);
    const int width = area.width();
    CounterStats st;
    // One column per pixel of width; the loops below index them by x. The call also fills st, the
    // figures for the title and the value scale.
    const std::vector<CounterColumn> cols = m_series->columns(trace, m_from, m_to, width, &st);

    // The title line: name, and what the span holds.
    p.setPen(Qt::black);
    const QRect title(area.left(), area.top() - kTitle, area.width(), kTitle);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(info.title));
    const QString summary = st.count
                                ? QStringLiteral("min %1   mean %2   max %3   (%4 samples)")
                                      .arg(siText(st.min, info.unit), siText(st.mean, info.unit),
                                           siText(st.max, info.unit))
                                      .arg(st.count)
                                : QStringLiteral("no samples in the span");
    p.drawText(title, Qt::AlignRight | Qt::AlignVCenter, summary);

    // Faults under everything, then the frame and grid.
    for (int x = 0; x < width; ++x) {
        if (cols[std::size_t(x)].fault) {
            // Neighbouring fault columns are painted as one rectangle, and x then skips to the end
            // of the run so that none is tinted twice.
            int end = x;
            while (end + 1 < width && cols[std::size_t(end + 1)].fault)
                ++end;
            p.fillRect(QRect(area.left() + x, area.top(), end - x + 1, area.height()),
                       kFaultColour);
            x = end;
        }
    }
    // A flat trace gets a band around it, so that it sits in the middle.
    double lo = st.count ? st.min : 0;
    double hi = st.count ? st.max : 1;
    // Equal values would make yOf divide by zero. A steady 100 gets the band 99 to 101, and a
    // steady 0 gets 1e-12 either side. Other traces get 5 % of air above and below.
    if (hi - lo <= std::abs(hi) * 1e-9 + 1e-300) {
        const double pad = std::max(std::abs(hi) * 0.01, 1e-12);
        lo -= pad;
        hi += pad;
    } else {
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    // Pixel rows grow downwards: lo lands on the bottom row of the area and hi on its top row.
    const auto yOf = [&](double v) {
        return area.bottom() - (v - lo) / (hi - lo) * (area.height() - 1);
    };
    p.setPen(kGridColour);
    for (int i = 0; i <= 4; ++i) {
        const double v = lo + (hi - lo) * i / 4;
        const int y = int(std::lround(yOf(v)));
        p.drawLine(area.left(), y, area.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                   siText(v, info.unit, 6));
        p.setPen(kGridColour);
    }
    p.setPen(Qt::gray);
    // An outline drawn with a pen is one pixel larger than its rectangle, hence the -1 to stay
    // inside the area.
    p.drawRect(area.adjusted(0, 0, -1, -1));

    // The trace: one filled rectangle on whole pixels a column, from its min
    // to its max and, joined to the column before it, to that one's last
    // value. Only where columns lie apart (more pixels than samples) is the
    // join a line. Rectangles take the painter's fast path at any scale.
    QPen join(kTraceColour, 1);
    // One pixel wide at any painter scale.
    join.setCosmetic(true);
    p.setPen(join);
    std::optional<QPointF> prev;
    int prevX = -2;
    for (int x = 0; x < width; ++x) {
        const CounterColumn &c = cols[std::size_t(x)];
        if (!c.any)
            continue;
        const double px = area.left() + x + 0.5;
        int top = int(std::lround(yOf(c.max)));
        int bottom = int(std::lround(yOf(c.min)));
        // The previous pixel column has data: the bar is stretched to that column's last value. If
        // that was at y = 40 and this bar spans 50 to 60, it becomes 40 to 60 and the trace shows
        // no break. A column not marked as joined is left unconnected.
        if (c.joined && prev && prevX == x - 1) {
            const int y = int(std::lround(prev->y()));
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        } else if (c.joined && prev) {
            p.drawLine(*prev, QPointF(px, yOf(c.first)));
        }
        // The + 1 keeps a column with a single value one pixel high.
        p.fillRect(QRect(area.left() + x, top, 1, bottom - top + 1), kTraceColour);
        prev = QPointF(px, yOf(c.last));
        prevX = x;
    }
}

void TCounterPlotView::drawTimeAxis(QPainter &p, QRect area) const
{
    p.setPen(Qt::black);
    const double span = m_to - m_from;
    // From an hour up the labels give the day and drop the seconds.
    const QString format = span < 3600 ? QStringLiteral("HH:mm:ss") : QStringLiteral("dd. HH:mm");
    constexpr int kTicks = 5;
    for (int i = 0; i <= kTicks; ++i) {
        const double t = m_from + span * i / kTicks;
        const int x = area.left() + int(std::lround((area.width() - 1) * double(i) / kTicks));
        p.drawLine(x, area.bottom() + 1, x, area.bottom() + 4);
        const QString text = m_start.addMSecs(qint64(std::llround(t * 1000))).toString(format);
        // The first and last labels are aligned inwards so that they do not run past the ends of
        // the plot; those between are centred on their ticks.
        const int align = i == 0 ? Qt::AlignLeft : i == kTicks ? Qt::AlignRight : Qt::AlignHCenter;
        const QRect box = i == 0        ? QRect(x, area.bottom() + 4, 100, kAxis - 4)
                          : i == kTicks ? QRect(x - 100, area.bottom() + 4, 100, kAxis - 4)
                                        : QRect(x - 50, area.bottom() + 4, 100, kAxis - 4);
        p.drawText(box, align | Qt::AlignVCenter, text);
    }
}

void TCounterPlotView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawPlot(p, size());
}

void TCounterPlotView::wheelEvent(QWheelEvent *event)
{
    const QRect area = plotArea(size(), CounterTrace::Rate);
    const double span = m_to - m_from;
    // The time under the pointer, which the zoom keeps in place; beside the plot, the nearer edge
    // is used. In a window of 0 to 60 with the pointer at 15, zooming in gives 5 to 45, and 15 is
    // still a quarter of the way across.
    const double at =
        m_from + span * std::clamp((event->position().x() - area.left()) / area.width(), 0.0, 1.0);
    const double factor = event->angleDelta().y() > 0 ? 1 / kZoomStep : kZoomStep;
    moveWindow(at - (at - m_from) * factor, at + (m_to - at) * factor);
    event->accept();
}

void TCounterPlotView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A set m_dragX means a drag is under way; the window's start is kept with it.
        m_dragX = event->position().x();
        m_dragFrom = m_from;
    }
}

void TCounterPlotView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragX)
        return;
    const double span = m_to - m_from;
    const double perPixel = span / plotArea(size(), CounterTrace::Rate).width();
    // Measured from where the drag began, not from the last move, so rounding does not add up.
    // With 60 s over 600 pixels, 50 pixels to the right show 5 s earlier.
    const double from = m_dragFrom - (event->position().x() - *m_dragX) * perPixel;
    moveWindow(from, from + span);
}

void TCounterPlotView::mouseReleaseEvent(QMouseEvent *)
{
    m_dragX.reset();
}

void TCounterPlotView::keyPressEvent(QKeyEvent *event)
{
    // Shift is let through, as "+" may need it. With Ctrl, Alt or Meta the key is left to the base
    // class, as is a key that key() does not use, so that shortcuts and parent widgets still get
    // them.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        key(event->key()))
        return;
    QWidget::keyPressEvent(event);
}
