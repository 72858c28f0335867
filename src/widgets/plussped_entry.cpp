// Whole-value entry of the spin editor: a value typed as text with its unit,
// beside the digit-by-digit entry, which it leaves as it is.
#include "widgets/plussped.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace
{
constexpr QColor kEntryFrame{0, 0, 255};
} // namespace

bool TPlusSpinEdit::entryKey(QKeyEvent *e)
{
    if (!fValueUnit)
        return false;
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString text = e->text();
    const QChar c = text.size() == 1 ? text.front() : QChar();
    if (!fEntryActive) {
        if (e->matches(QKeySequence::SelectAll)) {
            e->accept();
            startEntry();
            return true;
        }
        // Digits, Enter and Escape belong to the digit entry; what it has no
        // use for begins a whole value.
        if (mods != Qt::NoModifier || !c.isPrint() || c.isSpace())
            return false;
        const int digit = DigitValue(c);
        if (digit >= 0 && digit < fBase)
            return false;
        e->accept();
        startEntry(QString(c));
        return true;
    }
    e->accept();
    switch (e->key()) {
    case Qt::Key_Escape:
        cancelEntry();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitEntry();
        return true;
    case Qt::Key_Backspace:
        fEntryText.chop(1);
        update();
        return true;
    default:
        break;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        fEntryText.clear();
        update();
    } else if (mods == Qt::NoModifier && c.isPrint()) {
        fEntryText += c;
        update();
    }
    return true;
}

void TPlusSpinEdit::startEntry(const QString &text)
{
    if (!fValueUnit || !fEnabled)
        return;
    if (fSpinning)
        EndSpin();
    fEntryActive = true;
    fEntryText = text;
    update();
}

void TPlusSpinEdit::cancelEntry()
{
    fEntryActive = false;
    fEntryText.clear();
    update();
}

void TPlusSpinEdit::commitEntry()
{
    if (!fEntryActive || !fValueUnit)
        return;
    const QString typed = fEntryText.trimmed();
    cancelEntry();
    if (typed.isEmpty())
        return;
    const ParsedValue parsed = parseValueText(typed, *fValueUnit);
    // The editor's own grid last: a finer grid of the caller (4 ns) names
    // the step that matters.
    QString why = parsed.ok
                      ? limitRefusal(parsed.shown, parsed.value, *fValueUnit, fMinValue, fMaxValue)
                      : parsed.error;
    if (why.isEmpty() && fEntryCheck)
        why = fEntryCheck(parsed.shown, parsed.value);
    if (why.isEmpty())
        why = decimalsRefusal(parsed.shown, parsed.value, *fValueUnit, fDecimals);
    if (!why.isEmpty()) {
        emit OnEntryRefused(this, why);
        return;
    }
    setValue(parsed.value);
    // The same road as a value typed digit by digit and entered.
    QChar enter(u'\r');
    emit OnKeyPress(this, enter);
}

void TPlusSpinEdit::paintEntry(QPainter &p, const QRect &textArea)
{
    // The typed text, right-aligned where the number stands, with a bar for
    // the caret, in a frame that tells it from a value.
    const QFontMetrics fm(font());
    const int baseline = fCapYStart + fm.ascent();
    const int caretWidth = 2;
    const int right = fCapXStop - caretWidth - 1;
    p.setFont(font());
    p.setPen(palette().color(QPalette::Text));
    const int width = fm.horizontalAdvance(fEntryText);
    p.drawText(right - width, baseline, fEntryText);
    if (hasFocus())
        p.fillRect(right + 1, fCapYStart, caretWidth, fDigitHeight,
                   palette().color(QPalette::Text));
    p.setPen(QPen(kEntryFrame, 1, Qt::DashLine));
    p.drawRect(textArea.adjusted(0, 0, -1, -1));
}
