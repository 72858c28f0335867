#include "tools/TimingDiagramView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr int kLabelWidth = 290;
constexpr int kAxisHeight = 26;
constexpr int kReadoutHeight = 24;
constexpr int kRightMargin = 14;
constexpr int kMinRowHeight = 34;
constexpr int kPlotPad = 10;
// How close (logical pixels) the pointer must be to an edge to name it.
constexpr double kEdgeReach = 6.0;
// Wheel: one notch zooms by this factor.
constexpr double kZoomPerNotch = 1.25;
constexpr double kSmallestSpan = 20e-9;
// Sixty-four periods of the longest T0 period fit.
constexpr double kLargestSpan = 100000.0;

const QColor kBackground(0xff, 0xff, 0xff);
const QColor kLabelBackground(0xf3, 0xf5, 0xf8);
const QColor kRowShade(0xf8, 0xf9, 0xfb);
const QColor kGrid(0xe2, 0xe6, 0xeb);
const QColor kT0Guide(0xc5, 0xd0, 0xde);
const QColor kText(0x1d, 0x23, 0x2b);
const QColor kDetailText(0x5b, 0x65, 0x70);
const QColor kFlagText(0xc6, 0x28, 0x28);
const QColor kDisabled(0xb4, 0xb9, 0xbf);
const QColor kCursor(0xe5, 0x39, 0x35);
// T0, then A..F: distinct hues that stay dark enough on white.
const QColor kTraceColours[kTimingTraces] = {
    {0x20, 0x20, 0x20}, {0x15, 0x65, 0xc0}, {0x2e, 0x7d, 0x32}, {0x6a, 0x1b, 0x9a},
    {0xe6, 0x51, 0x00}, {0x00, 0x83, 0x8f}, {0xad, 0x14, 0x57},
};

// The frame holds the rows; times map onto the plot, a few pixels inside it
// so that edges at the span's ends stay clear of the frame.
struct Layout {
    QRect frame;
    QRect plot;
    int rowHeight;
};

Layout layoutFor(QSize size)
{
    const int rowHeight =
        std::max(kMinRowHeight, (size.height() - kAxisHeight - kReadoutHeight) / kTimingTraces);
    const int width = std::max(2 * kPlotPad + 1, size.width() - kLabelWidth - kRightMargin);
    const QRect frame(kLabelWidth, kAxisHeight, width, rowHeight * kTimingTraces);
    return {frame, frame.adjusted(kPlotPad, 0, -kPlotPad, 0), rowHeight};
}

int rowTop(const Layout &l, int row)
{
    return l.plot.top() + row * l.rowHeight;
}

int highYOf(const Layout &l, int row)
{
    return rowTop(l, row) + int(std::lround(l.rowHeight * 0.36));
}

int lowYOf(const Layout &l, int row)
{
    return rowTop(l, row) + int(std::lround(l.rowHeight * 0.82));
}

// Time to logical x, kept well inside what integer pixels can hold.
double xOf(const Layout &l, double from, double to, double t)
{
    const double x = l.plot.left() + (t - from) / (to - from) * l.plot.width();
    return std::clamp(x, double(l.frame.left() - 10), double(l.frame.right() + 10));
}

QFont sized(QFont font, int pixels, bool bold = false)
{
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Straight lines one logical pixel wide as filled rectangles on whole
// pixels: crisp at any scale, and cheaper than a stroked pen.
void vline(QPainter &p, int x, int y0, int y1, const QColor &colour)
{
    p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), colour);
}

void hline(QPainter &p, int x0, int x1, int y, const QColor &colour)
{
    p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), colour);
}

// The first index after i for which inside() no longer holds, inside(i)
// holding and inside() being true for a leading run only: a galloping
// search, so that a pixel column holding thousands of edges costs a few steps.
template <class Inside> std::size_t skipRun(std::size_t i, std::size_t count, const Inside &inside)
{
    std::size_t known = i;
    std::size_t step = 1;
    while (known + step < count && inside(known + step)) {
        known += step;
        step *= 2;
    }
    std::size_t beyond = std::min(known + step, count);
    while (beyond - known > 1) {
        const std::size_t mid = known + (beyond - known) / 2;
        (inside(mid) ? known : beyond) = mid;
    }
    return beyond;
}

// Edges that fall into one pixel column are drawn as one vertical stroke
// through the levels they visit: a zoomed-out view of many thousand pulses
// costs a few points and a search per column, not work per pulse.
template <class Level>
void appendColumns(QPolygon &points, std::size_t count, Level level, int hi, int lo, int &y)
{
    std::size_t i = 0;
    while (i < count) {
        const auto [x, first] = level(i);
        const std::size_t end =
            skipRun(i, count, [&](std::size_t k) { return level(k).first == x; });
        const int last = end - i > 1 ? level(end - 1).second : first;
        const bool both = end - i > 1 || first != y;
        i = end;
        if (!both)
            continue;
        points << QPoint(x, y);
        if (last == y) // a spike: out and back within the column
            points << QPoint(x, y == hi ? lo : hi);
        points << QPoint(x, last);
        y = last;
    }
}

// The level of a trace as a step line from the plot's left to its right.
QPolygon stepLine(const TimingTrace &trace, const Layout &l, int row, double from, double to)
{
    const int hi = highYOf(l, row);
    const int lo = lowYOf(l, row);
    QPolygon points;
    int y = trace.startsHigh ? hi : lo;
    points << QPoint(l.frame.left(), y);
    appendColumns(
        points, trace.edges.size(),
        [&](std::size_t i) {
            const TimingEdge &e = trace.edges[i];
            return std::pair{int(std::lround(xOf(l, from, to, e.time))), e.rising ? hi : lo};
        },
        hi, lo, y);
    points << QPoint(l.frame.right(), y);
    return points;
}

// T0 fires at instants: each is drawn as a narrow pulse, at most a quarter
// period wide; firings closer than that share one stroke.
QPolygon firingLine(const TimingTrace &trace, const Layout &l, int row, double from, double to,
                    double period)
{
    const int hi = highYOf(l, row);
    const int lo = lowYOf(l, row);
    const double periodPx = period > 0.0 ? period / (to - from) * l.plot.width() : 1e9;
    const int width = int(std::clamp(std::floor(periodPx / 4), 1.0, 4.0));
    QPolygon points;
    points << QPoint(l.frame.left(), lo);
    const auto xAt = [&](std::size_t i) {
        return int(std::lround(xOf(l, from, to, trace.fires[i])));
    };
    const std::size_t count = trace.fires.size();
    for (std::size_t i = 0; i < count;) {
        const int x = xAt(i);
        points << QPoint(x, lo) << QPoint(x, hi) << QPoint(x + width, hi) << QPoint(x + width, lo);
        const int lastX = x + width;
        i = skipRun(i, count, [&](std::size_t k) { return xAt(k) <= lastX; });
    }
    points << QPoint(l.frame.right(), lo);
    return points;
}

// A step line is drawn as filled rectangles two pixels wide on whole
// pixels: crisp at any scale, and far cheaper for the raster engine than a
// wide pen stroking thousands of reversals.
void strokeSteps(QPainter &p, const QPolygon &line, const QColor &colour)
{
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPoint a = line[i - 1];
        const QPoint b = line[i];
        if (a.y() == b.y())
            p.fillRect(std::min(a.x(), b.x()) - 1, a.y() - 1, std::abs(b.x() - a.x()) + 2, 2,
                       colour);
        else
            p.fillRect(a.x() - 1, std::min(a.y(), b.y()) - 1, 2, std::abs(b.y() - a.y()) + 2,
                       colour);
    }
}

void fillHighLevel(QPainter &p, const QPolygon &line, int hi, int lo, const QColor &tint)
{
    for (qsizetype i = 1; i < line.size(); ++i)
        if (line[i - 1].y() == hi && line[i].y() == hi && line[i].x() > line[i - 1].x())
            p.fillRect(line[i - 1].x(), hi, line[i].x() - line[i - 1].x(), lo - hi, tint);
}

void drawLabels(QPainter &p, const QFont &base, const TimingTrace &trace, const Layout &l, int row)
{
    const int top = rowTop(l, row);
    const QFont levelFont = sized(base, 11);
    const int levelWidth =
        trace.level.isEmpty() ? 0 : QFontMetrics(levelFont).horizontalAdvance(trace.level) + 12;
    const int textWidth = kLabelWidth - 12 - levelWidth;
    const QColor main = trace.enabled ? kText : kDisabled;

    const QFont labelFont = sized(base, 13, true);
    p.setFont(labelFont);
    p.setPen(main);
    const QFontMetrics lm(labelFont);
    p.drawText(QPoint(8, top + 6 + lm.ascent()),
               lm.elidedText(trace.label, Qt::ElideRight, textWidth));

    const QFont detailFont = sized(base, 11);
    p.setFont(detailFont);
    p.setPen(trace.enabled ? kDetailText : kDisabled);
    const QFontMetrics dm(detailFont);
    p.drawText(QPoint(8, top + 6 + lm.height() + 2 + dm.ascent()),
               dm.elidedText(trace.detail, Qt::ElideRight, kLabelWidth - 16));

    if (!trace.level.isEmpty()) {
        // The amplitude names the trace's high level, beside it.
        p.setFont(levelFont);
        p.setPen(main);
        const QFontMetrics fm(levelFont);
        const int hi = highYOf(l, row);
        p.drawText(
            QPoint(kLabelWidth - 6 - fm.horizontalAdvance(trace.level), hi + fm.ascent() / 2 - 1),
            trace.level);
    }
}

void drawFlags(QPainter &p, const QFont &base, const TimingTrace &trace, const Layout &l, int row)
{
    const QStringList texts = timingFlagTexts(trace.flags);
    if (texts.isEmpty())
        return;
    const QFont font = sized(base, 11, true);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("⚠ ") + texts.join(QStringLiteral("  ·  "));
    const int width = fm.horizontalAdvance(text) + 10;
    const QRect box(l.frame.right() - width - 2, rowTop(l, row) + 3, width, fm.height() + 2);
    p.fillRect(box, QColor(255, 255, 255, 225));
    p.setFont(font);
    p.setPen(kFlagText);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

TTimingDiagramView::TTimingDiagramView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimingDiagramView"));
    setAccessibleName(QStringLiteral("Timing diagram"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kLabelWidth + 200, kAxisHeight + kReadoutHeight + kTimingTraces * kMinRowHeight);
    fitPeriods();
}

void TTimingDiagramView::setSettings(const TimingSettings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    m_diagramStale = true;
    m_pictureStale = true;
    if (m_followFit)
        fitPeriods();
    else
        update();
}

void TTimingDiagramView::fitPeriods()
{
    const TimeSpan span = defaultTimingSpan(m_settings);
    moveWindow(span.from, span.to);
    m_followFit = true;
}

void TTimingDiagramView::fitFirstPulses()
{
    const TimeSpan span = firstPulsesSpan(m_settings);
    moveWindow(span.from, span.to);
    m_followFit = false;
}

void TTimingDiagramView::setTimeWindow(double from, double to)
{
    moveWindow(from, to);
    m_followFit = false;
}

double TTimingDiagramView::minSpan() const
{
    return std::max(kSmallestSpan, 5 * m_settings.resolution);
}

double TTimingDiagramView::maxSpan() const
{
    const double P = m_settings.period;
    // Room left for the padding beside the plot, which the diagram covers too.
    return P > 0.0 ? std::min(kLargestSpan, 0.9 * double(kMaxWindowPeriods) * P) : kLargestSpan;
}

void TTimingDiagramView::moveWindow(double from, double to)
{
    if (!std::isfinite(from) || !std::isfinite(to))
        return;
    const double span = std::clamp(to - from, minSpan(), std::max(minSpan(), maxSpan()));
    m_from = from;
    m_to = from + span;
    m_diagramStale = true;
    m_pictureStale = true;
    update();
}

const TimingDiagram &TTimingDiagramView::diagram() const
{
    if (m_diagramStale) {
        // The padding beside the plot shows a little more time on each side.
        const Layout l = layoutFor(size());
        const double pad = kPlotPad * (m_to - m_from) / l.plot.width();
        m_diagram = buildTimingDiagram(m_settings, m_from - pad, m_to + pad);
        m_diagramStale = false;
    }
    return m_diagram;
}

double TTimingDiagramView::xOfTime(double t) const
{
    return xOf(layoutFor(size()), m_from, m_to, t);
}

double TTimingDiagramView::timeAtX(double x) const
{
    const Layout l = layoutFor(size());
    return m_from + (x - l.plot.left()) / l.plot.width() * (m_to - m_from);
}

int TTimingDiagramView::highY(int row) const
{
    return highYOf(layoutFor(size()), row);
}

int TTimingDiagramView::lowY(int row) const
{
    return lowYOf(layoutFor(size()), row);
}

QRect TTimingDiagramView::plotRect() const
{
    return layoutFor(size()).plot;
}

void TTimingDiagramView::drawDiagram(QPainter &p, QSize size, bool withCursor) const
{
    drawPicture(p, size);
    if (withCursor)
        drawCursor(p, size);
}

void TTimingDiagramView::drawPicture(QPainter &p, QSize size) const
{
    const TimingDiagram &d = diagram();
    const Layout l = layoutFor(size);
    const double from = m_from;
    const double to = m_to;
    const QFont base = font();

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), kBackground);
    p.fillRect(QRect(0, 0, kLabelWidth, size.height()), kLabelBackground);
    for (int row = 1; row < kTimingTraces; row += 2)
        p.fillRect(QRect(l.frame.left(), rowTop(l, row), l.frame.width(), l.rowHeight), kRowShade);

    // Axis: ticks and their times on top, grid lines down through the rows.
    const TimeTicks ticks = timeTicks(d.from, d.to, std::max(2, l.frame.width() / 95));
    const QFont axisFont = sized(base, 11);
    const QFontMetrics am(axisFont);
    p.setFont(axisFont);
    for (const double t : ticks.at) {
        const int x = int(std::lround(xOf(l, from, to, t)));
        vline(p, x, l.frame.top() - 4, l.frame.bottom(), kGrid);
        const QString text = formatTime(std::abs(t) < ticks.step * 1e-6 ? 0.0 : t);
        const int w = am.horizontalAdvance(text);
        const int left = std::clamp(x - w / 2, l.frame.left() - w / 2, size.width() - w - 2);
        p.setPen(kDetailText);
        p.drawText(QPoint(left, l.frame.top() - 8), text);
    }

    // T0's firings as faint guides across every row, while they stand apart.
    const TimingTrace &t0 = d.traces[0];
    if (!t0.fires.empty() && t0.fires.size() < 400) {
        const double gap = m_settings.period / (to - from) * l.plot.width();
        if (t0.fires.size() == 1 || gap >= 8) {
            // Cosmetic: the fast stroker draws its dots; a hairline at scale 2.
            QPen dots(kT0Guide, 1, Qt::DotLine);
            dots.setCosmetic(true);
            p.setPen(dots);
            for (const double t : t0.fires) {
                const int x = int(std::lround(xOf(l, from, to, t)));
                p.drawLine(x, rowTop(l, 1), x, l.frame.bottom());
            }
        }
    }

    p.setClipRect(QRect(0, l.frame.top(), size.width(), l.frame.height()));
    for (int row = 0; row < kTimingTraces; ++row) {
        const TimingTrace &trace = d.traces[std::size_t(row)];
        drawLabels(p, base, trace, l, row);
        p.save();
        p.setClipRect(l.frame.adjusted(0, 0, 1, 0));
        const QColor colour = trace.enabled ? kTraceColours[row] : kDisabled;
        const QPolygon line = row == 0 ? firingLine(trace, l, row, from, to, m_settings.period)
                                       : stepLine(trace, l, row, from, to);
        if (trace.enabled) {
            // A light fill under the high level reads as "on" at a glance.
            // Mixed here rather than blended per pixel: an opaque fill is cheaper.
            const QColor &ground = row % 2 ? kRowShade : kBackground;
            const auto mix = [](int a, int b) { return (a * 15 + b * 85) / 100; };
            const QColor tint(mix(colour.red(), ground.red()), mix(colour.green(), ground.green()),
                              mix(colour.blue(), ground.blue()));
            fillHighLevel(p, line, highYOf(l, row), lowYOf(l, row), tint);
        }
        strokeSteps(p, line, colour);
        p.restore();
        drawFlags(p, base, trace, l, row);
    }
    p.setClipping(false);

    // Row separators and the plot's frame.
    for (int row = 1; row < kTimingTraces; ++row)
        hline(p, 0, l.frame.right(), rowTop(l, row), kGrid);
    hline(p, l.frame.left(), l.frame.right(), l.frame.top(), kGrid);
    hline(p, l.frame.left(), l.frame.right(), l.frame.bottom(), kGrid);
    vline(p, l.frame.left(), l.frame.top(), l.frame.bottom(), kGrid);
    vline(p, l.frame.right(), l.frame.top(), l.frame.bottom(), kGrid);

    const QFont readoutFont = sized(base, 12);
    p.setFont(readoutFont);
    const QFontMetrics rm(readoutFont);
    const int readoutBaseline = l.frame.bottom() + (kReadoutHeight + rm.ascent()) / 2;
    if (d.truncated) {
        p.setPen(kFlagText);
        const QString note =
            QStringLiteral("only the first %1 periods drawn").arg(kMaxWindowPeriods);
        p.drawText(QPoint(l.frame.right() - rm.horizontalAdvance(note), readoutBaseline), note);
    }
    p.restore();
}

void TTimingDiagramView::drawCursor(QPainter &p, QSize size) const
{
    const Layout l = layoutFor(size);
    const QFont readoutFont = sized(font(), 12);
    const int readoutBaseline =
        l.frame.bottom() + (kReadoutHeight + QFontMetrics(readoutFont).ascent()) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(readoutFont);
    if (m_cursorX) {
        const int x = int(std::lround(*m_cursorX));
        vline(p, x, l.frame.top(), l.frame.bottom(), kCursor);
        const std::optional<int> row =
            m_cursorY ? std::optional<int>(int((*m_cursorY - l.plot.top()) / l.rowHeight))
                      : std::nullopt;
        if (const auto edge = edgeNear(*m_cursorX, row)) {
            const int ex = int(std::lround(xOf(l, m_from, m_to, edge->time)));
            const int ey = (highYOf(l, edge->row) + lowYOf(l, edge->row)) / 2;
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kCursor, 2));
            p.drawEllipse(QPoint(ex, ey), 5, 5);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setPen(kText);
        p.drawText(QPoint(8, readoutBaseline), readout());
    } else {
        p.setPen(kDetailText);
        p.drawText(QPoint(8, readoutBaseline),
                   QStringLiteral("Wheel: zoom about the pointer  ·  drag: pan  ·  Ctrl+0: whole "
                                  "periods  ·  Ctrl+1: first pulses"));
    }
    p.restore();
}

QImage TTimingDiagramView::toImage(qreal devicePixelRatio) const
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : devicePixelRatioF();
    const QSize logical = size();
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    drawDiagram(p, logical);
    return image;
}

std::optional<TTimingDiagramView::Edge> TTimingDiagramView::edgeNear(double x,
                                                                     std::optional<int> row) const
{
    const TimingDiagram &d = diagram();
    const Layout l = layoutFor(size());
    std::optional<Edge> best;
    double bestDistance = kEdgeReach;
    // An edge on the row under the pointer wins over a nearer one elsewhere.
    for (const bool ownRowOnly : {true, false}) {
        for (int r = 0; r < kTimingTraces; ++r) {
            if (ownRowOnly && row != r)
                continue;
            const TimingTrace &trace = d.traces[std::size_t(r)];
            if (!trace.enabled)
                continue;
            const auto consider = [&](double t, const QString &what) {
                const double distance = std::abs(xOf(l, m_from, m_to, t) - x);
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = Edge{r, t, what};
                }
            };
            // Both lists are in time order: look only near the pointer.
            const double reach = kEdgeReach / l.plot.width() * (m_to - m_from);
            const double t = m_from + (x - l.plot.left()) / l.plot.width() * (m_to - m_from);
            for (auto f = std::lower_bound(trace.fires.begin(), trace.fires.end(), t - reach);
                 f != trace.fires.end() && *f <= t + reach; ++f)
                consider(*f, trace.name + QStringLiteral(" fires"));
            const auto byTime = [](const TimingEdge &e, double t) { return e.time < t; };
            for (auto e =
                     std::lower_bound(trace.edges.begin(), trace.edges.end(), t - reach, byTime);
                 e != trace.edges.end() && e->time <= t + reach; ++e)
                consider(e->time, trace.name + (e->rising ? QStringLiteral(" rises")
                                                          : QStringLiteral(" falls")));
        }
        if (best)
            break;
    }
    return best;
}

QString TTimingDiagramView::readout() const
{
    if (!m_cursorX)
        return {};
    double t = timeAtX(*m_cursorX);
    // The instrument sets times on its resolution grid: finer readings mean nothing.
    if (m_settings.resolution > 0.0)
        t = std::round(t / m_settings.resolution) * m_settings.resolution;
    QString text = QStringLiteral("t = ") + formatTime(t);
    const Layout l = layoutFor(size());
    const std::optional<int> row =
        m_cursorY ? std::optional<int>(int((*m_cursorY - l.plot.top()) / l.rowHeight))
                  : std::nullopt;
    if (const auto edge = edgeNear(*m_cursorX, row))
        text += QStringLiteral("     %1 at %2").arg(edge->what, formatTime(edge->time));
    return text;
}

void TTimingDiagramView::setCursorX(std::optional<double> x)
{
    m_cursorX = x;
    if (!x)
        m_cursorY.reset();
    update();
}

void TTimingDiagramView::paintEvent(QPaintEvent *)
{
    // The picture is drawn again only when the diagram, the window or the
    // size changed: a cursor move costs a copy and the cursor, whatever the
    // number of edges shown.
    QPainter p(this);
    const qreal ratio = p.device()->devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_pictureStale || m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        QPainter picture(&m_picture);
        drawPicture(picture, size());
        m_pictureStale = false;
    }
    p.drawImage(0, 0, m_picture);
    drawCursor(p, size());
}

void TTimingDiagramView::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0)
        return;
    const double x = event->position().x();
    const double pivot =
        timeAtX(std::clamp(x, double(plotRect().left()), double(plotRect().right())));
    const double span = m_to - m_from;
    const double wanted = std::clamp(span * std::pow(kZoomPerNotch, -notches), minSpan(),
                                     std::max(minSpan(), maxSpan()));
    const double from = pivot - (pivot - m_from) * wanted / span;
    setTimeWindow(from, from + wanted);
    event->accept();
}

void TTimingDiagramView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragX = event->position().x();
    m_dragFrom = m_from;
    setCursor(Qt::ClosedHandCursor);
}

void TTimingDiagramView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_dragX) {
        const double perPixel = (m_to - m_from) / plotRect().width();
        const double from = m_dragFrom - (pos.x() - *m_dragX) * perPixel;
        setTimeWindow(from, from + (m_to - m_from));
    }
    const QRect frame = layoutFor(size()).frame;
    const bool inPlot = pos.x() >= frame.left() && pos.x() <= frame.right();
    m_cursorX = inPlot ? std::optional<double>(pos.x()) : std::nullopt;
    m_cursorY = inPlot ? std::optional<double>(pos.y()) : std::nullopt;
    update();
}

void TTimingDiagramView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragX.reset();
    unsetCursor();
}

void TTimingDiagramView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_diagramStale = true;
    m_pictureStale = true; // the padding's time depends on the width
}

void TTimingDiagramView::leaveEvent(QEvent *)
{
    setCursorX(std::nullopt);
}
