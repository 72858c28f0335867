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

private:
    QPlainTextEdit *m_list;
};
