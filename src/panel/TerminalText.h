#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

/// The longest command line the instrument takes, line end not counted: its
/// input buffer holds no more, and a longer line would reach it cut.
inline constexpr qsizetype kInstrumentMaxLine = 1024;

/// Colour of the terminal's own notices (a line it refused to send).
inline const QColor kTerminalNoticeColour{192, 0, 0};

/// What the operator typed or pasted into the command terminal, as the
/// command lines it stands for.
struct TTerminalLines {
    QStringList lines;
    /// Index of the first line longer than kInstrumentMaxLine; -1 when none.
    int tooLong = -1;
};

/**
 * Splits the terminal's text into command lines at CR LF, LF and a lone CR,
 * so that a pasted block goes out line by line, each with its own reply.
 * Text without a line end is one line, exactly as typed (an empty text too);
 * a line end after the last line adds no empty line.
 */
TTerminalLines terminalLines(const QString &text);

/// The terminal's word for a refused send: which line (1-based) and how long.
QString terminalTooLongNotice(int lineNumber, qsizetype length);

/// Entries the terminal's history keeps: the oldest go first.
inline constexpr int kTerminalHistoryMax = 1000;
/// A send of up to this many lines is queued at once (the queue of the
/// front panel's own edits); a longer paste is fed line by line.
inline constexpr int kTerminalLinesAtOnce = 100;

/**
 * A long paste being sent: the lines still to go, handed out one at a time
 * so that the window serves its events between them and the operator can
 * stop it.
 */
class TTerminalPaste
{
public:
    /// keyOf names what a line sets (empty: nothing the panel follows), so
    /// that a line with a later one of the same setting still to go is not
    /// followed by its own query.
    void start(QStringList lines, const std::function<QString(const QString &)> &keyOf = {})
    {
        m_lines = std::move(lines);
        m_next = 0;
        ++m_generation;
        m_keys.clear();
        m_last.clear();
        if (!keyOf)
            return;
        m_keys.reserve(m_lines.size());
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            m_keys.append(keyOf(m_lines.at(i)));
            if (!m_keys.last().isEmpty())
                m_last.insert(m_keys.last(), i);
        }
    }
    /// Which paste this is: a line's index means nothing in another.
    int generation() const { return m_generation; }
    /// Whether a later line of the paste, still to be sent, sets what the
    /// line at index sets. A stopped paste has none.
    bool laterLineOf(int generation, qsizetype index) const
    {
        if (generation != m_generation || index < 0 || index >= m_keys.size() || m_keys.at(index).isEmpty())
            return false;
        const qsizetype last = m_last.value(m_keys.at(index), -1);
        return last > index && last < m_lines.size();
    }
    bool running() const { return m_next < m_lines.size(); }
    /// The next line to send; only while running().
    const QString &take() { return m_lines.at(m_next++); }
    /// Ends the paste: no further line is handed out.
    void stop() { m_lines = m_lines.mid(0, m_next); }
    qsizetype sent() const { return m_next; }
    qsizetype total() const { return m_lines.size(); }

private:
    QStringList m_lines;
    qsizetype m_next = 0;
    QStringList m_keys;
    QHash<QString, qsizetype> m_last;
    int m_generation = 0;
};

/// "Paste stopped: 1234 of 20000 lines sent." in the terminal's own words.
QString terminalPasteStoppedNotice(qsizetype sent, qsizetype total);
