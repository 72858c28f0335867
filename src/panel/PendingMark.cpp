#include "panel/PendingMark.h"

#include <QEvent>
#include <QPainter>

namespace
{
// Amber: noticeable on the white editor, not an error colour.
const QColor kFrame{214, 140, 0};
const QColor kTint{255, 190, 0, 48};
constexpr int kFrameWidth = 2;
} // namespace

TPendingMark::TPendingMark(QWidget *editor) : QWidget(editor->parentWidget()), m_editor(editor)
{
    setObjectName(editor->objectName() + QStringLiteral("Pending"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    editor->installEventFilter(this);
    follow();
    hide();
}

void TPendingMark::setPending(bool pending)
{
    if (pending == m_pending)
        return;
    m_pending = pending;
    if (m_editor)
        m_editor->setToolTip(pending ? QString::fromLatin1(kPendingToolTip) : QString());
    follow();
    setVisible(pending && m_editor && !m_editor->isHidden());
    if (pending)
        raise();
}

void TPendingMark::follow()
{
    if (m_editor)
        setGeometry(m_editor->geometry());
}

bool TPendingMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            setVisible(m_pending && !m_editor->isHidden());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TPendingMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kTint);
    QPen pen(kFrame);
    pen.setWidth(kFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
