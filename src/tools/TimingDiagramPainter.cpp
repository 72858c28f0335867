#include "tools/TimingDiagramPainter.h"

#include <QPainter>
#include <QPolygon>

#include <optional>

namespace
{

constexpr int kRightMargin = 14;

const QColor kBackground(0xff, 0xff, 0xff);
const QColor kLabelBackground(0xf3, 0xf5, 0xf8);
const QColor kRowShade(0xf8, 0xf9, 0xfb);
const QColor kGrid(0xe2, 0xe6, 0xeb);
const QColor kT0Guide(0xc5, 0xd0, 0xde);
const QColor kFlagText(0xc6, 0x28, 0x28);
const QColor kDisabled(0xb4, 0xb9, 0xbf);
// T0, then A..F: distinct hues that stay dark enough on white.
const QColor kTraceColours[kTimingTraces] = {
    {0x20, 0x20, 0x20}, {0x15, 0x65, 0xc0}, {0x2e, 0x7d, 0x32}, {0x6a, 0x1b, 0x9a},
    {0xe6, 0x51, 0x00}, {0x00, 0x83, 0x8f}, {0xad, 0x14, 0x57},
};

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
QPolygon stepLine(const TimingTrace &trace, const DiagramLayout &l, int row, double from, double to)
{
    const int hi = l.highY(row);
    const int lo = l.lowY(row);
    QPolygon points;
    int y = trace.startsHigh ? hi : lo;
    points << QPoint(l.frame.left(), y);
    appendColumns(
        points, trace.edges.size(),
        [&](std::size_t i) {
            const TimingEdge &e = trace.edges[i];
            return std::pair{int(std::lround(l.xOf(from, to, e.time))), e.rising ? hi : lo};
        },
        hi, lo, y);
    points << QPoint(l.frame.right(), y);
    return points;
}

// T0 fires at instants: each is drawn as a narrow pulse, at most a quarter
// period wide; firings closer than that share one stroke.
QPolygon firingLine(const TimingTrace &trace, const DiagramLayout &l, int row, double from,
                    double to, double period)
{
    const int hi = l.highY(row);
    const int lo = l.lowY(row);
    const double periodPx = period > 0.0 ? period / (to - from) * l.plot.width() : 1e9;
    const int width = int(std::clamp(std::floor(periodPx / 4), 1.0, 4.0));
    QPolygon points;
    points << QPoint(l.frame.left(), lo);
    const auto xAt = [&](std::size_t i) {
        return int(std::lround(l.xOf(from, to, trace.fires[i])));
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

void drawLabels(QPainter &p, const QFont &base, const TimingTrace &trace, const DiagramLayout &l,
                int row)
{
    const int top = l.rowTop(row);
    const QFont levelFont = pixelFont(base, 11);
    const int levelWidth =
        trace.level.isEmpty() ? 0 : QFontMetrics(levelFont).horizontalAdvance(trace.level) + 12;
    const int textWidth = kDiagramLabelWidth - 12 - levelWidth;
    const QColor main = trace.enabled ? kDiagramText : kDisabled;

    const QFont labelFont = pixelFont(base, 13, true);
    p.setFont(labelFont);
    p.setPen(main);
    const QFontMetrics lm(labelFont);
    p.drawText(QPoint(8, top + 6 + lm.ascent()),
               lm.elidedText(trace.label, Qt::ElideRight, textWidth));

    const QFont detailFont = pixelFont(base, 11);
    p.setFont(detailFont);
    p.setPen(trace.enabled ? kDiagramDetailText : kDisabled);
    const QFontMetrics dm(detailFont);
    p.drawText(QPoint(8, top + 6 + lm.height() + 2 + dm.ascent()),
               dm.elidedText(trace.detail, Qt::ElideRight, kDiagramLabelWidth - 16));

    if (!trace.level.isEmpty()) {
        // The amplitude names the trace's high level, beside it.
        p.setFont(levelFont);
        p.setPen(main);
        const QFontMetrics fm(levelFont);
        const int hi = l.highY(row);
        p.drawText(QPoint(kDiagramLabelWidth - 6 - fm.horizontalAdvance(trace.level),
                          hi + fm.ascent() / 2 - 1),
                   trace.level);
    }
}

void drawFlags(QPainter &p, const QFont &base, const TimingTrace &trace, const DiagramLayout &l,
               int row)
{
    const QStringList texts = timingFlagTexts(trace.flags);
    if (texts.isEmpty())
        return;
    const QFont font = pixelFont(base, 11, true);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("⚠ ") + texts.join(QStringLiteral("  ·  "));
    const int width = fm.horizontalAdvance(text) + 10;
    const QRect box(l.frame.right() - width - 2, l.rowTop(row) + 3, width, fm.height() + 2);
    p.fillRect(box, QColor(255, 255, 255, 225));
    p.setFont(font);
    p.setPen(kFlagText);
    p.drawText(box, Qt::AlignCenter, text);
}

// A trace drawn from its columns, a run of equal columns at a time: a level
// as a line (tinted under the high one), columns of both levels as one
// filled band across the row, a change of level as a vertical stroke.
void paintColumns(QPainter &p, const std::vector<ColumnLevel> &columns, const DiagramLayout &l,
                  int row, const QColor &colour, const std::optional<QColor> &tint)
{
    const int hi = l.highY(row);
    const int lo = l.lowY(row);
    std::optional<ColumnLevel> before;
    for (std::size_t i = 0; i < columns.size();) {
        const ColumnLevel level = columns[i];
        std::size_t end = i + 1;
        while (end < columns.size() && columns[end] == level)
            ++end;
        const int x0 = l.frame.left() + int(i);
        const int width = int(end - i);
        if (level == ColumnLevel::Both) {
            p.fillRect(x0 - 1, hi - 1, width + 1, lo - hi + 2, colour);
        } else {
            const int y = level == ColumnLevel::High ? hi : lo;
            if (level == ColumnLevel::High && tint)
                p.fillRect(x0, hi, width, lo - hi, *tint);
            p.fillRect(x0 - 1, y - 1, width + 1, 2, colour);
            if (before && *before != ColumnLevel::Both)
                p.fillRect(x0 - 1, hi - 1, 2, lo - hi + 2, colour);
        }
        before = level;
        i = end;
    }
}

// T0's columns: a narrow pulse for each run of columns in which it fires.
QPolygon columnFirings(const std::vector<ColumnLevel> &columns, const DiagramLayout &l, int row)
{
    const int hi = l.highY(row);
    const int lo = l.lowY(row);
    QPolygon points;
    points << QPoint(l.frame.left(), lo);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] != ColumnLevel::High)
            continue;
        std::size_t end = i;
        while (end + 1 < columns.size() && columns[end + 1] == ColumnLevel::High)
            ++end;
        const int x0 = l.frame.left() + int(i);
        const int x1 = l.frame.left() + int(end) + 1;
        points << QPoint(x0, lo) << QPoint(x0, hi) << QPoint(x1, hi) << QPoint(x1, lo);
        i = end;
    }
    points << QPoint(l.frame.right(), lo);
    return points;
}

} // namespace

DiagramLayout diagramLayout(QSize size)
{
    const int rowHeight =
        std::max(kDiagramMinRowHeight,
                 (size.height() - kDiagramAxisHeight - kDiagramReadoutHeight) / kTimingTraces);
    const int width =
        std::max(2 * kDiagramPlotPad + 1, size.width() - kDiagramLabelWidth - kRightMargin);
    const QRect frame(kDiagramLabelWidth, kDiagramAxisHeight, width, rowHeight * kTimingTraces);
    return {frame, frame.adjusted(kDiagramPlotPad, 0, -kDiagramPlotPad, 0), rowHeight};
}

QFont pixelFont(QFont font, int pixels, bool bold)
{
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Straight lines as filled rectangles on whole pixels: crisp at any scale,
// and cheaper than a stroked pen.
void fillVLine(QPainter &p, int x, int y0, int y1, const QColor &colour)
{
    p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), colour);
}

TimingColumns diagramColumns(const TimingSettings &settings, const DiagramLayout &l, double from,
                             double to)
{
    const double step = (to - from) / l.plot.width();
    const double first = from + (l.frame.left() - l.plot.left() - 0.5) * step;
    return buildTimingColumns(settings, first, step, l.frame.width());
}

void paintDiagramPicture(QPainter &p, QSize size, const DiagramPicture &what)
{
    const TimingDiagram &d = what.diagram;
    const DiagramLayout l = diagramLayout(size);
    const double from = what.from;
    const double to = what.to;
    const QFont &base = what.font;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), kBackground);
    p.fillRect(QRect(0, 0, kDiagramLabelWidth, size.height()), kLabelBackground);
    for (int row = 1; row < kTimingTraces; row += 2)
        p.fillRect(QRect(l.frame.left(), l.rowTop(row), l.frame.width(), l.rowHeight), kRowShade);

    // Axis: ticks and their times on top, grid lines down through the rows.
    const TimeTicks ticks = timeTicks(d.from, d.to, std::max(2, l.frame.width() / 95));
    const QFont axisFont = pixelFont(base, 11);
    const QFontMetrics am(axisFont);
    p.setFont(axisFont);
    for (const double t : ticks.at) {
        const int x = int(std::lround(l.xOf(from, to, t)));
        fillVLine(p, x, l.frame.top() - 4, l.frame.bottom(), kGrid);
        const QString text = formatTime(std::abs(t) < ticks.step * 1e-6 ? 0.0 : t);
        const int w = am.horizontalAdvance(text);
        const int left = std::clamp(x - w / 2, l.frame.left() - w / 2, size.width() - w - 2);
        p.setPen(kDiagramDetailText);
        p.drawText(QPoint(left, l.frame.top() - 8), text);
    }

    // T0's firings as faint guides across every row, while they stand apart.
    const TimingTrace &t0 = d.traces[0];
    if (!t0.fires.empty() && t0.fires.size() < 400) {
        const double gap = what.period / (to - from) * l.plot.width();
        if (t0.fires.size() == 1 || gap >= 8) {
            // Cosmetic: the fast stroker draws its dots; a hairline at scale 2.
            QPen dots(kT0Guide, 1, Qt::DotLine);
            dots.setCosmetic(true);
            p.setPen(dots);
            for (const double t : t0.fires) {
                const int x = int(std::lround(l.xOf(from, to, t)));
                p.drawLine(x, l.rowTop(1), x, l.frame.bottom());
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
        std::optional<QColor> tint;
        if (trace.enabled) {
            // A light fill under the high level reads as "on" at a glance.
            // Mixed here rather than blended per pixel: an opaque fill is cheaper.
            const QColor &ground = row % 2 ? kRowShade : kBackground;
            const auto mix = [](int a, int b) { return (a * 15 + b * 85) / 100; };
            tint = QColor(mix(colour.red(), ground.red()), mix(colour.green(), ground.green()),
                          mix(colour.blue(), ground.blue()));
        }
        if (what.columns && row > 0) {
            paintColumns(p, (*what.columns)[std::size_t(row)], l, row, colour, tint);
        } else {
            const QPolygon line = what.columns ? columnFirings((*what.columns)[0], l, row)
                                  : row == 0   ? firingLine(trace, l, row, from, to, what.period)
                                               : stepLine(trace, l, row, from, to);
            if (tint)
                fillHighLevel(p, line, l.highY(row), l.lowY(row), *tint);
            strokeSteps(p, line, colour);
        }
        p.restore();
        drawFlags(p, base, trace, l, row);
    }
    p.setClipping(false);

    // Row separators and the plot's frame.
    for (int row = 1; row < kTimingTraces; ++row)
        hline(p, 0, l.frame.right(), l.rowTop(row), kGrid);
    hline(p, l.frame.left(), l.frame.right(), l.frame.top(), kGrid);
    hline(p, l.frame.left(), l.frame.right(), l.frame.bottom(), kGrid);
    fillVLine(p, l.frame.left(), l.frame.top(), l.frame.bottom(), kGrid);
    fillVLine(p, l.frame.right(), l.frame.top(), l.frame.bottom(), kGrid);

    const QFont readoutFont = pixelFont(base, 12);
    p.setFont(readoutFont);
    const QFontMetrics rm(readoutFont);
    const int readoutBaseline = l.frame.bottom() + (kDiagramReadoutHeight + rm.ascent()) / 2;
    if (d.truncated) {
        p.setPen(kFlagText);
        const QString note =
            QStringLiteral("only the first %1 periods drawn").arg(kMaxWindowPeriods);
        p.drawText(QPoint(l.frame.right() - rm.horizontalAdvance(note), readoutBaseline), note);
    }
    p.restore();
}
