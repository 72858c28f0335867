/*
 * Covers a control with opaque hatching and a short text until clear() is called or the operator
 * takes over. The three public mark functions set m_beyond and meet in mark(), which swaps the
 * tooltip, sets the notRead property and shows the overlay; clear() undoes this. The event filter
 * calls clear() on operator input, before the control handles it.
 */
#include "panel/ReadMark.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace
{
const QColor kBlank{246, 246, 246};
const QColor kHatch{150, 150, 150};
const QColor kText{90, 90, 90};
} // namespace

// Only children that exist now are watched, so the control must be complete before it gets its
// mark.
TReadMark::TReadMark(QWidget *control) : TControlOverlay(control, QStringLiteral("NotRead"))
{
    // Its buttons (a spin editor's arrows) are the operator's too.
    for (QWidget *part : control->findChildren<QWidget *>())
        part->installEventFilter(this);
}

void TReadMark::markNotRead()
{
    m_beyond = false;
    mark(QStringLiteral("not read"), QString::fromLatin1(kNotReadToolTip));
}

void TReadMark::markNotSent()
{
    m_beyond = false;
    mark(QStringLiteral("not sent"), QString::fromLatin1(kNotSentToolTip));
}

void TReadMark::markBeyond(const QString &shown, const QString &why)
{
    m_beyond = true;
    mark(shown, why);
}

void TReadMark::mark(const QString &text, const QString &tip)
{
    // Saved on the first mark only: when markBeyond() follows markNotRead(), the tooltip is
    // already the mark's own and must not become what clear() restores.
    if (!m_marked && control())
        m_tipBefore = control()->toolTip();
    m_marked = true;
    m_text = text;
    if (control()) {
        control()->setToolTip(tip);
        control()->setProperty("notRead", true);
    }
    setShown(true);
}

void TReadMark::clear()
{
    // Without a mark, m_tipBefore may be out of date and would overwrite the control's present
    // tooltip.
    if (!m_marked)
        return;
    m_marked = false;
    if (control()) {
        control()->setToolTip(m_tipBefore);
        control()->setProperty("notRead", false);
    }
    setShown(false);
}

bool TReadMark::eventFilter(QObject *watched, QEvent *event)
{
    const bool ownPart =
        watched == control() || (control() && watched->isWidgetType() &&
                                 control()->isAncestorOf(static_cast<QWidget *>(watched)));
    if (ownPart) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Tab only moves the focus on, so the value stays marked.
            if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
                clear();
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            clear();
            break;
        default:
            break;
        }
    }
    // The event is passed on, not eaten: the press that clears the mark also works the control.
    return TControlOverlay::eventFilter(watched, event);
}

void TReadMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBlank);
    painter.fillRect(rect(), QBrush(kHatch, Qt::BDiagPattern));
    painter.setPen(kHatch);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont font = control() ? control()->font() : this->font();
    font.setItalic(true);
    painter.setFont(font);
    const QRect box = rect().adjusted(4, 1, -4, -1);
    const QString text = painter.fontMetrics().elidedText(m_text, Qt::ElideRight, box.width());
    // The text on a plain strip, so the hatching does not cross it.
    QRect strip =
        painter.fontMetrics().boundingRect(box, Qt::AlignCenter, text).adjusted(-2, 0, 2, 0);
    painter.fillRect(strip, kBlank);
    painter.setPen(kText);
    painter.drawText(box, Qt::AlignCenter, text);
}
