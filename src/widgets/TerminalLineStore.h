#pragma once

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <deque>

/// A place in the terminal's lines: line number counted from the first line
/// ever appended (so it survives the oldest lines going), character column.
struct TerminalPos {
    qint64 line = 0;
    int column = 0;
    friend bool operator==(const TerminalPos &, const TerminalPos &) = default;
    friend auto operator<=>(const TerminalPos &, const TerminalPos &) = default;
};

/**
 * The terminal's lines, bounded: appending beyond the bound drops the oldest.
 * Each line is kept as UTF-8 with its colour and nothing else (no layout, no
 * glyphs), so a day of traffic costs its text and a line costs what it says.
 */
class TTerminalLineStore
{
public:
    explicit TTerminalLineStore(int maxLines) : m_max(maxLines) {}

    void append(const QString &text, QRgb colour);
    void clear();
    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    /// Number of the line at index 0 (lines dropped so far, including cleared ones).
    qint64 first() const { return m_first; }
    QString text(int index) const { return QString::fromUtf8(m_lines[size_t(index)].utf8); }
    QRgb colour(int index) const { return m_lines[size_t(index)].colour; }
    /// Length in UTF-8 bytes, for a cheap bound of its width.
    int bytes(int index) const { return int(m_lines[size_t(index)].utf8.size()); }
    /// The lines from a to b (either order; clamped to what is kept), joined by
    /// "\n": what a copy of that selection gives.
    QString textBetween(TerminalPos a, TerminalPos b) const;
    /// All lines joined by "\n".
    QString plainText() const;
    /// A kept place: a line gone is moved to the start of the first kept one.
    TerminalPos clamp(TerminalPos p) const;
    /// Total UTF-8 bytes kept (for the memory figure).
    qint64 textBytes() const { return m_bytes; }

private:
    struct Line {
        QByteArray utf8;
        QRgb colour;
    };
    std::deque<Line> m_lines;
    int m_max;
    qint64 m_first = 0;
    qint64 m_bytes = 0;
};
