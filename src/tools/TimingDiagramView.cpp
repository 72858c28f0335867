/*
 * Keeps a time window onto a set of timing settings and paints it, answering wheel, drag and
 * pointer. Changes to settings, window or size set stale flags; the diagram is rebuilt on the next
 * call that needs it, and the picture on the next paint. A paint copies that picture and lays the
 * cursor, the ring around a near edge and the readout over it. Zooming, panning and fitting meet
 * in moveWindow, which limits the span, while m_followFit records whether new settings may move
 * the window.
 */
#include "tools/TimingDiagramView.h"

#include "tools/TimingDiagramPainter.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// How close (logical pixels) the pointer must be to an edge to name it.
constexpr double kEdgeReach = 6.0;
// Wheel: one notch zooms by this factor.
constexpr double kZoomPerNotch = 1.25;
constexpr double kSmallestSpan = 20e-9;
// Sixty-four periods of the longest T0 period fit.
constexpr double kLargestSpan = 100000.0;

} // namespace

TTimingDiagramView::TTimingDiagramView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimingDiagramView"));
    setAccessibleName(QStringLiteral("Timing diagram"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kDiagramLabelWidth + 200, kDiagramAxisHeight + kDiagramReadoutHeight +
                                                 kTimingTraces * kDiagramMinRowHeight);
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
    // moveWindow leaves this flag alone, so each caller states for itself whether later settings
    // may shift the window.
    m_followFit = true;
}

void TTimingDiagramView::fitFirstPulses()
{
    const TimeSpan span = firstPulsesSpan(m_settings);
    moveWindow(span.from, span.to);
    m_followFit = false;
}

// Wheel, drag and the window's keys come through here, so any of them ends the following until
// fitPeriods is called again.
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
    // A very short period can put maxSpan below minSpan; the inner max keeps the bounds in the
    // order std::clamp requires, and the minimum then wins. The start stays and the end gives way:
    // 1e-6 to 1.01e-6 with a minimum of 20e-9 becomes 1e-6 to 1.02e-6. A reversed window also ends
    // up at the minimum span.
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
        const DiagramLayout l = diagramLayout(size());
        // The padding in time: a window of 1e-3 over a plot 500 pixels wide gives 10 * 1e-3 / 500
        // = 2e-5 on each side.
        const double pad = kDiagramPlotPad * (m_to - m_from) / l.plot.width();
        // More than a period per pixel column: the traces are drawn from
        // columns counted in closed form, not from every edge in the window.
        const double P = m_settings.period;
        // With a plot 700 pixels wide, 700 periods are still drawn from edges and anything above
        // that from columns.
        m_perColumn = P > 0.0 && (m_to - m_from) / P > l.plot.width();
        if (m_perColumn) {
            m_diagram = buildTimingLabels(m_settings, m_from - pad, m_to + pad);
            m_columns = diagramColumns(m_settings, l, m_from, m_to);
        } else {
            m_diagram = buildTimingDiagram(m_settings, m_from - pad, m_to + pad);
            m_columns = {};
        }
        m_diagramStale = false;
        // The remembered edge is keyed by x and row alone, and the same x means another time in a
        // new window.
        m_near.reset();
    }
    return m_diagram;
}

double TTimingDiagramView::xOfTime(double t) const
{
    return diagramLayout(size()).xOf(m_from, m_to, t);
}

// Not clamped: an x left of the plot gives a time before m_from. With the plot at 300, 500 wide,
// and a window from 0 to 1e-3, x = 350 gives 1e-4.
double TTimingDiagramView::timeAtX(double x) const
{
    const DiagramLayout l = diagramLayout(size());
    return m_from + (x - l.plot.left()) / l.plot.width() * (m_to - m_from);
}

int TTimingDiagramView::highY(int row) const
{
    return diagramLayout(size()).highY(row);
}

int TTimingDiagramView::lowY(int row) const
{
    return diagramLayout(size()).lowY(row);
}

QRect TTimingDiagramView::plotRect() const
{
    return diagramLayout(size()).plot;
}

void TTimingDiagramView::drawDiagram(QPainter &p, QSize size, bool withCursor) const
{
    drawPicture(p, size);
    if (withCursor)
        drawCursor(p, size);
}

void TTimingDiagramView::drawPicture(QPainter &p, QSize size) const
{
    // Must come before m_perColumn and m_columns are read, since the call brings both up to date.
    const TimingDiagram &d = diagram();
    paintDiagramPicture(
        p, size, {d, m_perColumn ? &m_columns : nullptr, m_from, m_to, m_settings.period, font()});
}

void TTimingDiagramView::drawCursor(QPainter &p, QSize size) const
{
    const DiagramLayout l = diagramLayout(size);
    const QFont readoutFont = pixelFont(font(), 12);
    const int readoutBaseline =
        l.frame.bottom() + (kDiagramReadoutHeight + QFontMetrics(readoutFont).ascent()) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(readoutFont);
    if (m_cursorX) {
        const int x = int(std::lround(*m_cursorX));
        fillVLine(p, x, l.frame.top(), l.frame.bottom(), kDiagramCursor);
        if (const auto edge = edgeNear(*m_cursorX, pointerRow())) {
            const int ex = int(std::lround(l.xOf(m_from, m_to, edge->time)));
            const int ey = (l.highY(edge->row) + l.lowY(edge->row)) / 2;
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kDiagramCursor, 2));
            p.drawEllipse(QPoint(ex, ey), 5, 5);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setPen(kDiagramText);
        p.drawText(QPoint(8, readoutBaseline), readout());
    } else {
        p.setPen(kDiagramDetailText);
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

// Finds the edge nearest to x by turning x into a time, looking through the time-ordered lists
// around it and comparing distances in pixels; empty when nothing lies within reach.
std::optional<TTimingDiagramView::Edge> TTimingDiagramView::edgeNear(double x,
                                                                     std::optional<int> row) const
{
    const DiagramLayout l = diagramLayout(size());
    const double perPixel = (m_to - m_from) / l.plot.width();
    const double t = m_from + (x - l.plot.left()) * perPixel;
    // Fetched before the remembered answer is tested: a rebuild clears m_near and settles
    // m_perColumn.
    const TimingDiagram &shown = diagram();
    // The cursor and the readout ask for the same position in one paint.
    if (m_near && m_near->x == x && m_near->row == row)
        return m_near->edge;
    struct Found {
        int row;
        double time;
        QLatin1String what;
    };
    // The nearest edge within reach pixels, on the pointer's row only or on any.
    const auto search = [&](const TimingDiagram &d, double reach, bool ownRowOnly) {
        std::optional<Found> best;
        double bestDistance = reach;
        const double from = t - reach * perPixel;
        const double to = t + reach * perPixel;
        for (int r = 0; r < kTimingTraces; ++r) {
            const TimingTrace &trace = d.traces[std::size_t(r)];
            if ((ownRowOnly && row != r) || !trace.enabled)
                continue;
            const auto consider = [&](double time, QLatin1String what) {
                const double distance = std::abs(l.xOf(m_from, m_to, time) - x);
                // The limit itself counts, and on a tie the later candidate wins: an edge over a
                // fire at the same time, and a row further down over one above it.
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = Found{r, time, what};
                }
            };
            // Both lists are in time order: look only near the pointer.
            for (auto f = std::lower_bound(trace.fires.begin(), trace.fires.end(), from);
                 f != trace.fires.end() && *f <= to; ++f)
                consider(*f, QLatin1String(" fires"));
            const auto byTime = [](const TimingEdge &e, double t) { return e.time < t; };
            for (auto e = std::lower_bound(trace.edges.begin(), trace.edges.end(), from, byTime);
                 e != trace.edges.end() && e->time <= to; ++e)
                consider(e->time, QLatin1String(e->rising ? " rises" : " falls"));
        }
        return best;
    };
    // Over a row only that row's edges are named: an edge of another row
    // would read as this one's. Over the axis or the readout, any row's.
    const bool onRow = row.has_value();
    std::optional<Found> found;
    if (!m_perColumn) {
        found = search(shown, kEdgeReach, onRow);
    } else {
        // A diagram drawn from columns lists no edges: list those near the
        // pointer, first within a pixel, where a dense row has its edge.
        const auto listed = [&](double reach) {
            return buildTimingDiagram(m_settings, t - 1.01 * reach * perPixel,
                                      t + 1.01 * reach * perPixel);
        };
        found = search(listed(1.0), 1.0, onRow);
        if (!found)
            found = search(listed(kEdgeReach), kEdgeReach, onRow);
    }
    std::optional<Edge> edge;
    if (found)
        edge =
            Edge{found->row, found->time, shown.traces[std::size_t(found->row)].name + found->what};
    // An empty answer is remembered too, so a pointer far from any edge does not search twice in
    // one paint.
    m_near = NearEdge{x, row, edge};
    return edge;
}

std::optional<int> TTimingDiagramView::pointerRow() const
{
    if (!m_cursorY)
        return std::nullopt;
    const DiagramLayout l = diagramLayout(size());
    if (l.rowHeight <= 0)
        return std::nullopt;
    // floor, not a cast, as a cast rounds towards zero: with plot top 26 and rows of 40, y = 20
    // gives -0.15, which a cast would turn into row 0 and floor turns into -1.
    const double row = std::floor((*m_cursorY - l.plot.top()) / l.rowHeight);
    if (row < 0 || row >= kTimingTraces)
        return std::nullopt;
    return int(row);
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
    if (const auto edge = edgeNear(*m_cursorX, pointerRow()))
        text += QStringLiteral("     %1 at %2").arg(edge->what, formatTime(edge->time));
    return text;
}

// Placing the cursor keeps the last y, so the row searched stays the same; with no y, edges of any
// enabled row can be named. The cached picture remains valid.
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
        // Lives in this block so that painting on m_picture has ended before the image is drawn to
        // the widget.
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
    // Over the labels or beyond the plot the zoom holds the nearest end of the plot in place.
    const double pivot =
        timeAtX(std::clamp(x, double(plotRect().left()), double(plotRect().right())));
    const double span = m_to - m_from;
    // Limited before the start is worked out: at a zoom limit wanted equals span and the window
    // stays where it is instead of creeping sideways.
    const double wanted = std::clamp(span * std::pow(kZoomPerNotch, -notches), minSpan(),
                                     std::max(minSpan(), maxSpan()));
    // Keeps the pivot at the same fraction of the window: for 0 to 100 with the pivot at 25, one
    // notch in gives wanted = 80 and from = 25 - 25 * 80 / 100 = 5, so 25 is again a quarter of
    // the way from 5 to 85.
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
        // Reckoned from the press and not from the last event, so rounding does not add up and the
        // time first grabbed stays under the pointer: 50 pixels to the right on a 500 pixel plot
        // start the window a tenth of its span earlier.
        const double from = m_dragFrom - (pos.x() - *m_dragX) * perPixel;
        setTimeWindow(from, from + (m_to - m_from));
    }
    const QRect frame = diagramLayout(size()).frame;
    // Just x decides: over the axis or the readout the cursor stays, and pointerRow then reports
    // no row.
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
    // Plot width also decides between edges and columns and how many columns there are; the time
    // window itself is kept.
    m_diagramStale = true;
    m_pictureStale = true; // the padding's time depends on the width
}

void TTimingDiagramView::leaveEvent(QEvent *)
{
    setCursorX(std::nullopt);
}
