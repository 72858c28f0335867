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

TReadMark::TReadMark(QWidget *control) : QWidget(control->parentWidget()), m_control(control)
{
    setObjectName(control->objectName() + QStringLiteral("NotRead"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    control->installEventFilter(this);
    // Its buttons (a spin editor's arrows) are the operator's too.
    for (QWidget *part : control->findChildren<QWidget *>())
        part->installEventFilter(this);
    follow();
    hide();
}

void TReadMark::markNotRead()
{
    mark(QStringLiteral("not read"), QString::fromLatin1(kNotReadToolTip));
}

void TReadMark::markBeyond(const QString &shown, const QString &why)
{
    mark(shown, why);
}

void TReadMark::mark(const QString &text, const QString &tip)
{
    if (!m_marked && m_control)
        m_tipBefore = m_control->toolTip();
    m_marked = true;
    m_text = text;
    if (m_control) {
        m_control->setToolTip(tip);
        m_control->setProperty("notRead", true);
    }
    follow();
    setVisible(m_control && !m_control->isHidden());
    raise();
    update();
}

void TReadMark::clear()
{
    if (!m_marked)
        return;
    m_marked = false;
    if (m_control) {
        m_control->setToolTip(m_tipBefore);
        m_control->setProperty("notRead", false);
    }
    hide();
}

void TReadMark::follow()
{
    if (m_control)
        setGeometry(m_control->geometry());
}

bool TReadMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control && event->type() == QEvent::MouseButtonPress)
        clear();
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            setVisible(m_marked && !m_control->isHidden());
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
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
    return QWidget::eventFilter(watched, event);
}

void TReadMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBlank);
    painter.fillRect(rect(), QBrush(kHatch, Qt::BDiagPattern));
    painter.setPen(kHatch);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont font = m_control ? m_control->font() : this->font();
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
