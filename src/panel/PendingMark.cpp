/*
 * Tints and frames an editor through the overlay base: setPending() stores the state, swaps the
 * editor's tooltip and hands the state to setShown(), whose update() leads to paintEvent().
 */
#include "panel/PendingMark.h"

#include <QPainter>

namespace
{
// Amber: noticeable on the white editor, not an error colour.
const QColor kFrame{214, 140, 0};
const QColor kTint{255, 190, 0, 48};
constexpr int kFrameWidth = 2;
} // namespace

TPendingMark::TPendingMark(QWidget *editor) : TControlOverlay(editor, QStringLiteral("Pending")) {}

void TPendingMark::setPending(bool pending)
{
    if (pending == m_pending)
        return;
    m_pending = pending;
    if (control())
        control()->setToolTip(pending ? QString::fromLatin1(kPendingToolTip) : QString());
    setShown(pending);
}

void TPendingMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kTint);
    QPen pen(kFrame);
    pen.setWidth(kFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // A 2 pixel pen straddles its line, so the inset of 1 keeps the whole frame inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
