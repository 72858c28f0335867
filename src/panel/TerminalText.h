#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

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
    void start(QStringList lines)
    {
        m_lines = std::move(lines);
        m_next = 0;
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
};

/// "Paste stopped: 1234 of 20000 lines sent." in the terminal's own words.
QString terminalPasteStoppedNotice(qsizetype sent, qsizetype total);
