#include "panel/PanelLock.h"

#include "widgets/plussped.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

TPanelLock::TPanelLock(QWidget *panel, QLabel *reason)
    : QObject(panel), m_panel(panel), m_reason(reason)
{
    if (m_reason)
        m_reason->hide();
}

TPanelLock::~TPanelLock()
{
    if (m_locked)
        qApp->removeEventFilter(this);
}

void TPanelLock::addReadable(QWidget *widget)
{
    if (widget)
        m_readable.insert(widget);
}

void TPanelLock::lock(const QString &reason)
{
    if (m_reason) {
        m_reason->setText(reason);
        m_reason->show();
        m_reason->raise();
    }
    if (m_locked)
        return;
    m_locked = true;
    // A spin button held down would go on stepping (its releases pass), and
    // after the lock send what the lock refused.
    if (m_panel)
        for (TPlusSpinEdit *editor : m_panel->findChildren<TPlusSpinEdit *>())
            editor->letGoOfPress();
    // An open drop-down list of the panel would still take a pick.
    if (QWidget *popup = QApplication::activePopupWidget())
        if (m_panel && m_panel->window()->isAncestorOf(popup->parentWidget()))
            popup->close();
    qApp->installEventFilter(this);
}

void TPanelLock::unlock()
{
    if (m_reason)
        m_reason->hide();
    if (!m_locked)
        return;
    m_locked = false;
    qApp->removeEventFilter(this);
}

bool TPanelLock::guards(const QWidget *widget) const
{
    if (!m_panel || !widget || (widget != m_panel && !m_panel->isAncestorOf(widget)))
        return false;
    for (const QWidget *w = widget; w && w != m_panel; w = w->parentWidget()) {
        // Choosing a page shows other values; it changes nothing.
        if (m_readable.contains(w) || qobject_cast<const QTabBar *>(w))
            return false;
    }
    return true;
}

bool TPanelLock::eventFilter(QObject *watched, QEvent *event)
{
    bool press = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        press = true;
        break;
    case QEvent::KeyPress: {
        // Tab moves the focus to read another control; everything else may
        // change a value.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
        press = true;
        break;
    }
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    // Releases pass: a button held when the lock came must still let go of
    // its repeat.
    if (!watched->isWidgetType() || !guards(static_cast<QWidget *>(watched)))
        return false;
    if (press && onRefused)
        onRefused();
    return true;
}
