#include "widgets/TerminalList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace
{

// Room around the text, as an editor's page leaves it.
constexpr int kMargin = 4;
// Lines longer than this are measured and drawn by the font's advances, in
// the part in view: shaping a whole very long line would stall the window.
constexpr int kShapedChars = 2048;
// A shown list settles at most once a frame: lines coming faster than a
// screen shows them are drawn together, not one repaint each.
constexpr int kFrameMs = 16;

} // namespace

TTerminalList::TTerminalList(int maxLines, QWidget *parent)
    : QAbstractScrollArea(parent), m_lines(maxLines)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
}

int TTerminalList::lineHeight() const
{
    return std::max(1, QFontMetrics(font()).height());
}

int TTerminalList::visibleRows() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight());
}

void TTerminalList::appendLine(const QString &text, const QColor &colour)
{
    m_lines.append(text, colour.rgb());
    // A hidden list only keeps the line: its bars are set when it shows. A
    // shown one sets them once for all the lines of a frame: at the next turn
    // of the events when it last settled a frame ago or more, else when that
    // frame is over.
    if (!isVisible() || m_settle.isActive())
        return;
    const qint64 since = m_lastSettle.isValid() ? m_lastSettle.elapsed() : kFrameMs;
    m_settle.start(int(std::max<qint64>(0, kFrameMs - since)), Qt::PreciseTimer, this);
}

void TTerminalList::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_settle.timerId())
        settle();
    else
        QAbstractScrollArea::timerEvent(e);
}

void TTerminalList::settle()
{
    m_settle.stop();
    m_lastSettle.start();
    updateBars();
    viewport()->update();
}

void TTerminalList::clear()
{
    m_lines.clear();
    m_anchor = m_cursor = {m_lines.first(), 0};
    m_widest = m_widestGuess = 0;
    m_measuredTo = m_lines.first();
    m_shaped.clear();
    updateBars();
    viewport()->update();
}

void TTerminalList::selectAll()
{
    if (m_lines.isEmpty())
        return;
    m_anchor = {m_lines.first(), 0};
    m_cursor = m_lines.clamp({m_lines.first() + m_lines.count(), 0});
    viewport()->update();
}

void TTerminalList::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TTerminalList::updateBars()
{
    QScrollBar *v = verticalScrollBar();
    const int rows = visibleRows();
    v->setPageStep(rows);
    v->setRange(0, std::max(0, m_lines.count() - rows));
    if (!isVisible())
        return; // widths are measured once the list is seen
    measureAll();
    QScrollBar *h = horizontalScrollBar();
    const int room = viewport()->width();
    h->setPageStep(std::max(1, room));
    h->setRange(0, std::max(0, m_widest + 2 * kMargin - room));
}

void TTerminalList::ensureAdvances()
{
    if (m_advance.empty()) {
        const QFontMetricsF fm(font());
        m_advance.resize(256);
        for (int c = 0; c < 256; ++c)
            m_advance[size_t(c)] = float(fm.horizontalAdvance(QChar(c)));
    }
}

void TTerminalList::measureAll()
{
    ensureAdvances();
    const qint64 end = m_lines.first() + m_lines.count();
    for (qint64 n = std::max(m_measuredTo, m_lines.first()); n < end; ++n) {
        const QString text = m_lines.text(int(n - m_lines.first()));
        // The font's advances tell a line's width within a few pixels: only a
        // line that may be the widest is shaped to know it exactly.
        const int guess = advanceTo(text, int(text.size()));
        if (guess > m_widestGuess) {
            m_widestGuess = guess;
            m_widest = std::max(m_widest, widthOf(text));
        }
    }
    m_measuredTo = end;
}

int TTerminalList::advanceTo(const QString &text, int column) const
{
    const QFontMetricsF fm(font());
    double x = 0;
    for (int i = 0; i < column; ++i) {
        const char16_t c = text.at(i).unicode();
        x += c < m_advance.size() ? m_advance[c] : fm.horizontalAdvance(text.at(i));
    }
    return int(std::lround(x));
}

int TTerminalList::widthOf(const QString &text) const
{
    return xOf(text, int(text.size()));
}

int TTerminalList::xOf(const QString &text, int column) const
{
    column = std::clamp(column, 0, int(text.size()));
    if (text.size() <= kShapedChars)
        return QFontMetrics(font()).horizontalAdvance(text.left(column));
    return advanceTo(text, column);
}

int TTerminalList::columnAt(const QString &text, int x) const
{
    if (text.size() > kShapedChars) {
        // One pass along a very long line, never shaping it.
        const QFontMetricsF fm(font());
        double at = 0;
        for (int i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            const double w = c < m_advance.size() ? m_advance[c] : fm.horizontalAdvance(text.at(i));
            if (at + w / 2 >= x)
                return i;
            at += w;
        }
        return int(text.size());
    }
    // The first column whose left edge is nearer than the next one's.
    int lo = 0, hi = int(text.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int left = xOf(text, mid);
        const int right = xOf(text, mid + 1);
        if ((left + right) / 2 < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

TerminalPos TTerminalList::posAt(QPoint p) const
{
    if (m_lines.isEmpty())
        return {m_lines.first(), 0};
    const int row = (p.y() - kMargin) / lineHeight() - (p.y() < kMargin ? 1 : 0);
    const qint64 line = m_lines.first() + verticalScrollBar()->value() + row;
    const TerminalPos kept = m_lines.clamp({line, 0});
    if (kept.line != line)
        return line < kept.line ? kept : m_lines.clamp({line, 1 << 30});
    const QString text = m_lines.text(int(line - m_lines.first()));
    return {line, columnAt(text, p.x() - kMargin + horizontalScrollBar()->value())};
}

const QStaticText &TTerminalList::shaped(qint64 line, int from, int length)
{
    Shaped &s = m_shaped[line];
    if (s.text.text().isEmpty() || s.from != from || s.length != length) {
        const QString text = m_lines.text(int(line - m_lines.first()));
        s.from = from;
        s.length = length;
        s.text.setTextFormat(Qt::PlainText);
        s.text.setText(text.mid(from, length));
        s.text.prepare(QTransform(), font());
    }
    return s.text;
}

void TTerminalList::paintEvent(QPaintEvent *)
{
    ensureAdvances();
    QPainter p(viewport());
    const QFontMetrics fm(font());
    p.setFont(font());
    const int height = lineHeight();
    const int dx = kMargin - horizontalScrollBar()->value();
    const int room = viewport()->width();
    const int top = verticalScrollBar()->value();
    const int rows = (viewport()->height() - kMargin) / height + 1;
    TerminalPos from = std::min(m_anchor, m_cursor);
    TerminalPos to = std::max(m_anchor, m_cursor);
    const bool selection = from != to;
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor highlighted = palette().color(QPalette::Active, QPalette::HighlightedText);

    QHash<qint64, Shaped> inView;
    for (int row = 0; row < rows && top + row < m_lines.count(); ++row) {
        const int index = top + row;
        const qint64 line = m_lines.first() + index;
        const int y = kMargin + row * height;
        const int length = m_lines.bytes(index) > kShapedChars ? -1 : 0;
        QString text;
        int start = 0, count = -1, x = dx;
        if (length < 0) {
            // Only the part of a very long line that is in view is drawn.
            text = m_lines.text(index);
            const int first = std::max(0, columnAt(text, -dx) - 1);
            const int last = std::min(int(text.size()), columnAt(text, room - dx) + 1);
            start = first;
            count = last - first;
            x = dx + xOf(text, first);
        }
        const QStaticText &glyphs = shaped(line, start, count);
        p.setPen(QColor::fromRgb(m_lines.colour(index)));
        p.drawStaticText(x, y, glyphs);
        if (selection && line >= from.line && line <= to.line) {
            if (text.isEmpty())
                text = m_lines.text(index);
            const int left = dx + (line == from.line ? xOf(text, from.column) : 0);
            // A selection that runs on past the line's end shows a little of it.
            const int right = dx + (line == to.line ? xOf(text, to.column)
                                                     : xOf(text, int(text.size())) + fm.averageCharWidth());
            if (right > left) {
                const QRect band(left, y, right - left, height);
                p.fillRect(band, highlight);
                p.save();
                p.setClipRect(band);
                p.setPen(highlighted);
                p.drawStaticText(x, y, glyphs);
                p.restore();
            }
        }
        inView.insert(line, m_shaped.value(line));
    }
    m_shaped.swap(inView); // only the lines in view keep their glyphs
}

void TTerminalList::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateBars();
}

void TTerminalList::showEvent(QShowEvent *e)
{
    QAbstractScrollArea::showEvent(e);
    updateBars();
}

void TTerminalList::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_advance.clear();
        m_shaped.clear();
        m_widest = m_widestGuess = 0;
        m_measuredTo = m_lines.first();
        updateBars();
    }
}

void TTerminalList::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TTerminalList::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    m_cursor = posAt(e->position().toPoint());
    if (!(e->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    m_selecting = true;
    viewport()->update();
}

void TTerminalList::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_selecting)
        return;
    const QPoint p = e->position().toPoint();
    QScrollBar *v = verticalScrollBar();
    if (p.y() < 0)
        v->setValue(v->value() - 1);
    else if (p.y() > viewport()->height())
        v->setValue(v->value() + 1);
    m_cursor = posAt(p);
    viewport()->update();
}

void TTerminalList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_selecting)
        return;
    m_selecting = false;
    // The desktop's own selection follows the mouse's, as in any text view.
    QClipboard *clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection() && m_anchor != m_cursor)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TTerminalList::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Copy)) {
        copy();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void TTerminalList::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &TTerminalList::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(m_anchor != m_cursor);
    menu.addSeparator();
    QAction *all = menu.addAction(tr("Select All"), this, &TTerminalList::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_lines.isEmpty());
    menu.exec(e->globalPos());
}
