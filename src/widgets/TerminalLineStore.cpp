/*
 * Keeps a bounded queue of coloured lines whose numbers never shift: m_first is the number of the
 * front line and grows as lines leave. Public positions use those numbers, and subtracting m_first
 * gives the index. m_bytes follows each append and removal.
 */
#include "widgets/TerminalLineStore.h"

#include <algorithm>

void TTerminalLineStore::append(const QString &text, QRgb colour)
{
    // Echo lines are nearly always ASCII, where Latin-1 is UTF-8 and sized
    // exactly at once.
    const bool ascii = std::all_of(text.cbegin(), text.cend(),
                                   [](QChar c) { return c.unicode() < 0x80; });
    Line line{ascii ? text.toLatin1() : text.toUtf8(), colour};
    if (!ascii)
        line.utf8.squeeze();
    m_bytes += line.utf8.size();
    m_lines.push_back(std::move(line));
    // At least one line stays, even with a bound of zero or less.
    while (int(m_lines.size()) > std::max(1, m_max)) {
        m_bytes -= m_lines.front().utf8.size();
        m_lines.pop_front();
        ++m_first;
    }
}

void TTerminalLineStore::clear()
{
    // With first 5 and three lines, the next line appended is number 8, so old positions never
    // match new text.
    m_first += qint64(m_lines.size());
    m_lines.clear();
    m_bytes = 0;
}

TerminalPos TTerminalLineStore::clamp(TerminalPos p) const
{
    if (m_lines.empty())
        return {m_first, 0};
    if (p.line < m_first)
        return {m_first, 0};
    const qint64 last = m_first + qint64(m_lines.size()) - 1;
    if (p.line > last)
        return {last, int(text(int(last - m_first)).size())};
    // Columns count QString characters, not UTF-8 bytes, so the line is decoded to find its
    // length.
    p.column = std::clamp(p.column, 0, int(text(int(p.line - m_first)).size()));
    return p;
}

QString TTerminalLineStore::textBetween(TerminalPos a, TerminalPos b) const
{
    if (m_lines.empty())
        return {};
    a = clamp(a);
    b = clamp(b);
    if (b < a)
        std::swap(a, b);
    QString out;
    for (qint64 n = a.line; n <= b.line; ++n) {
        const QString line = text(int(n - m_first));
        const int from = n == a.line ? a.column : 0;
        const int to = n == b.line ? b.column : int(line.size());
        // From {0,1} to {1,1} over "abc" and "de" this gives "bc\nd", with no newline at the end.
        if (n > a.line)
            out += u'\n';
        out += line.mid(from, to - from);
    }
    return out;
}

QString TTerminalLineStore::plainText() const
{
    if (m_lines.empty())
        return {};
    return textBetween({m_first, 0}, {m_first + count() - 1, int(text(count() - 1).size())});
}
