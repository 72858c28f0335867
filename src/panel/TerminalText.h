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
