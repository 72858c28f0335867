#include "panel/TerminalText.h"

TTerminalLines terminalLines(const QString &text)
{
    TTerminalLines result;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        result.lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size || result.lines.isEmpty())
        result.lines.append(text.mid(start));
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
