#pragma once

#include "link/Communication.h"

class QPlainTextEdit;

/**
 * Shows the command layer's echo lines in the terminal list: each line is
 * appended as plain text (never read as markup) in its colour. The list
 * follows the newest line unless the operator has scrolled up to read.
 */
class TResponseListSink : public TerminalSink
{
public:
    explicit TResponseListSink(QPlainTextEdit *list) : m_list(list) {}

    void appendLine(const QString &text, const QColor &colour) override;
    void clear() override;
    /// Put before every line until changed: a script's exchange is told
    /// apart from the operator's ("remote 2 ").
    void setLinePrefix(const QString &prefix) { m_prefix = prefix; }

private:
    QPlainTextEdit *m_list;
    QString m_prefix;
};
