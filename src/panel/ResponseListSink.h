#pragma once

#include "link/Communication.h"

class TTerminalList;

/// Lines the terminal list keeps: the oldest go first, so that a day of
/// traffic does not grow the program without end.
inline constexpr int kResponseListMaxLines = 10000;

/**
 * Shows the command layer's echo lines in the terminal list: each line is
 * appended as plain text (never read as markup) in its colour. The list
 * follows the newest line whenever it was at the end (also across a line
 * wider than the list, whose scroll bar changes the range later) and stays
 * where the operator scrolled up to read otherwise. It keeps the last
 * kResponseListMaxLines lines.
 */
class TResponseListSink : public TerminalSink
{
public:
    explicit TResponseListSink(TTerminalList *list);

    void appendLine(const QString &text, const QColor &colour) override;
    void clear() override;
    /// Put before every line until changed: a script's exchange is told
    /// apart from the operator's ("remote 2 ").
    void setLinePrefix(const QString &prefix) { m_prefix = prefix; }

private:
    TTerminalList *m_list;
    QString m_prefix;
    bool m_follow = true;
};
