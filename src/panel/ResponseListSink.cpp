#include "panel/ResponseListSink.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

void TResponseListSink::appendLine(const QString &text, const QColor &colour)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();

    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor cursor(m_list->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_list->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(m_prefix.isEmpty() ? text : m_prefix + text, format);

    if (atEnd)
        bar->setValue(bar->maximum());
}

void TResponseListSink::clear()
{
    m_list->clear();
}
