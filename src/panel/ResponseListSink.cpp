#include "panel/ResponseListSink.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

TResponseListSink::TResponseListSink(QPlainTextEdit *list) : m_list(list)
{
    m_list->setMaximumBlockCount(kResponseListMaxLines);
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

    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor cursor(m_list->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_list->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(m_prefix.isEmpty() ? text : m_prefix + text, format);

    if (m_follow)
        bar->setValue(bar->maximum());
}

void TResponseListSink::clear()
{
    m_list->clear();
    m_follow = true;
}
