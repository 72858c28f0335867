/*
 * Keeps a mouse-transparent sibling widget aligned with a control by filtering the control's
 * events. A subclass calls setShown() and does the painting; m_shown remembers what was asked, so
 * a mark set while the control is hidden appears once the control is shown.
 */
#include "panel/ControlOverlay.h"

#include <QEvent>

TControlOverlay::TControlOverlay(QWidget *control, const QString &suffix)
    : QWidget(control->parentWidget()), m_control(control)
{
    setObjectName(control->objectName() + suffix);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    control->installEventFilter(this);
    follow();
    hide();
}

void TControlOverlay::setShown(bool shown)
{
    // Every read-back clears the marks of every control: one already gone
    // has nothing to move, hide or repaint.
    if (!shown && !m_shown && isHidden())
        return;
    m_shown = shown;
    follow();
    // isHidden() stays false for a control that is unseen only because its parent is hidden, so
    // the mark counts as shown too and appears together with that parent.
    setVisible(shown && m_control && !m_control->isHidden());
    if (shown)
        raise();
    update();
}

void TControlOverlay::follow()
{
    if (m_control)
        setGeometry(m_control->geometry());
}

bool TControlOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            setVisible(m_shown && !m_control->isHidden());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
