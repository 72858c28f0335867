/*
 * Turns terminal text into command lines, flags the first overlong one, and words the notices for
 * a refused send and a stopped paste.
 */
#include "panel/TerminalText.h"

#include "protocol/CommandLines.h"

TTerminalLines terminalLines(const QString &text)
{
    TTerminalLines result;
    result.lines = splitCommandLines(text);
    // Text without a line end is one line as typed, an empty one too.
    if (result.lines.isEmpty())
        result.lines.append(text);
    // The search ends at the first hit, so tooLong is the lowest such index; 1024 characters pass,
    // 1025 do not.
    for (int i = 0; i < result.lines.size(); ++i) {
        if (result.lines.at(i).size() > kInstrumentMaxLine) {
            result.tooLong = i;
            break;
        }
    }
    return result;
}

QString terminalTooLongNotice(int lineNumber, qsizetype length)
{
    return QStringLiteral("Not sent: line %1 has %2 characters; the instrument takes at most %3.")
        .arg(lineNumber)
        .arg(length)
        .arg(kInstrumentMaxLine);
}

QString terminalPasteStoppedNotice(qsizetype sent, qsizetype total)
{
    return QStringLiteral("Paste stopped: %1 of %2 lines sent.").arg(sent).arg(total);
}
