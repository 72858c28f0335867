// Whole-value entry of the spin editor: a value typed as text with its unit,
// beside the digit-by-digit entry, which it leaves as it is.
#include "widgets/plussped.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace
{
constexpr QColor kEntryFrame{0, 0, 255};
constexpr QChar kPlaceholderChar = u'_';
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
        // Only keys the digit entry gives no meaning begin a whole value:
        // "-", "." and the like stay ignored, so that a digit after them is
        // typed at the focus digit.
        if (e->matches(QKeySequence::SelectAll)) {
            e->accept();
            fTypedRun.clear();
            startEntry();
            return true;
        }
        if (mods != Qt::NoModifier || !isUnitLetter(c, *fValueUnit))
            return false;
        e->accept();
        QString typed(c);
        // Digits typed just before the unit letter were meant with it.
        if (!fTypedRun.isEmpty() && fValue == fRunValue) {
            typed.prepend(fTypedRun);
            if (fDigitsAwaitEnter)
                setValue(fRunStartValue);
        }
        fTypedRun.clear();
        startEntry(typed);
        return true;
    }
    e->accept();
    switch (e->key()) {
    case Qt::Key_Escape: {
        // Closing the entry is not all: Escape still puts the accepted value back.
        cancelEntry();
        QChar escape(0x1b);
        emit OnKeyPress(this, escape);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (fEntryText.trimmed().isEmpty()) {
            // Nothing typed: the editor's own Enter, which enters its value again.
            cancelEntry();
            QChar enter(u'\r');
            emit OnKeyPress(this, enter);
        } else {
            commitEntry();
        }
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

void TPlusSpinEdit::noteTyped(QChar c, double before)
{
    const int digit = DigitValue(c);
    const bool typing = (digit >= 0 && digit < fBase) || c == u'-' || c == u'.' || c == u',';
    if (!typing) {
        fTypedRun.clear();
        return;
    }
    // A value written meanwhile (a read-back, a put-back) ends the row.
    if (fTypedRun.isEmpty() || before != fRunValue) {
        fTypedRun.clear();
        fRunStartValue = before;
    }
    fTypedRun += c;
    fRunValue = fValue;
}

void TPlusSpinEdit::focusLeadingDigit()
{
    // A typed value has no zeros in front: a focus left of its first digit
    // (kept from before) would show placeholders as leading zeros.
    while (fIncExponent > 0 &&
           (fText.startsWith(kPlaceholderChar) ||
            (!fInternalThousandSep.isNull() && fText.startsWith(fInternalThousandSep)))) {
        const int before = fIncExponent;
        SetIncExponent(fIncExponent - 1);
        if (fIncExponent == before)
            break;
    }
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
    focusLeadingDigit();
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
