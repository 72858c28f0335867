#include "panel/ResponseListSink.h"

#include "widgets/TerminalList.h"

#include <QScrollBar>

TResponseListSink::TResponseListSink(TTerminalList *list) : m_list(list)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    // The range grows after the layout, sometimes well after the append (a
    // horizontal scroll bar appearing takes a line of height): a list that
    // was following keeps following then.
    QObject::connect(bar, &QScrollBar::rangeChanged, m_list, [this, bar](int, int maximum) {
        if (m_follow)
            bar->setValue(maximum);
    });
    // Only where the operator leaves the bar decides whether it follows.
    QObject::connect(bar, &QScrollBar::actionTriggered, m_list,
                     [this, bar](int) { m_follow = bar->sliderPosition() >= bar->maximum(); });
    QObject::connect(bar, &QScrollBar::sliderReleased, m_list,
                     [this, bar] { m_follow = bar->value() >= bar->maximum(); });
}

void TResponseListSink::appendLine(const QString &text, const QColor &colour)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    if (bar->value() >= bar->maximum())
        m_follow = true; // scrolled back to the end by keys or the wheel

    m_list->appendLine(m_prefix.isEmpty() ? text : m_prefix + text, colour);

    if (m_follow)
        bar->setValue(bar->maximum());
}

void TResponseListSink::clear()
{
    m_list->clear();
    m_follow = true;
}
