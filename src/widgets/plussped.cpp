// Temporary stub so the window can be built against the editor's interface.
#include "widgets/plussped.h"

#include <QLocale>

int DigitValue(QChar)
{
    return -1;
}
double ParseInBase(const QString &, int, QChar)
{
    return 0;
}
int DigitExtent(int, double)
{
    return 1;
}
QChar ProcessDecimalSeparator()
{
    // Follows QLocale::setDefault(), as the locale is looked up on each call. Only the first
    // character of the separator is used.
    return QLocale().decimalPoint().at(0);
}

TPlusSpinEdit::TPlusSpinEdit(QWidget *parent) : QWidget(parent)
{
    // Matches the default value 0 with two decimals. The setters below leave this text as it is.
    fText = QStringLiteral("0.00");
}
TPlusSpinEdit::~TPlusSpinEdit() = default;
// Stores v as given: no limit is applied and OnChange is not raised, so the effect here equals
// setValueWithoutNotice().
void TPlusSpinEdit::setValue(double v)
{
    fValue = v;
}
void TPlusSpinEdit::setValueWithoutNotice(double v)
{
    fValue = v;
}
void TPlusSpinEdit::setMinValue(double v)
{
    fMinValue = v;
}
void TPlusSpinEdit::setMaxValue(double v)
{
    fMaxValue = v;
}
// Only the step changes; the focus digit stays where it is.
void TPlusSpinEdit::setIncrement(double x)
{
    fIncrement = x;
}
void TPlusSpinEdit::setDecimals(int d)
{
    fDecimals = d;
}
void TPlusSpinEdit::setBase(TBaseType b)
{
    fBase = b;
}
void TPlusSpinEdit::setThousandSeparator(QChar c)
{
    fThousandSep = c;
}
void TPlusSpinEdit::setAutoSize(bool on)
{
    fAutoSize = on;
}
void TPlusSpinEdit::setBorderStyle(TBorderStyle s)
{
    fBorderStyle = s;
}
qint64 TPlusSpinEdit::intValue() const
{
    return qint64(fValue);
}
void TPlusSpinEdit::setIntValue(qint64 v)
{
    // Passes through double, so integers beyond 2^53 may lose their lowest digits.
    setValue(double(v));
}
// Sets this class's own flag and leaves QWidget's alone, so Qt goes on delivering input events and
// focus to the widget.
void TPlusSpinEdit::setEnabled(bool on)
{
    fEnabled = on;
}
bool TPlusSpinEdit::isEnabled() const
{
    return fEnabled;
}
void TPlusSpinEdit::SetBounds(int l, int t, int w, int h)
{
    setGeometry(l, t, w, h);
}
void TPlusSpinEdit::FormatText() {}
void TPlusSpinEdit::LocateFocusDigit() {}
void TPlusSpinEdit::SetIncExponent(int e)
{
    fIncExponent = e;
}
void TPlusSpinEdit::StepUp() {}
void TPlusSpinEdit::StepDown() {}
void TPlusSpinEdit::EnterDigit(QChar) {}
void TPlusSpinEdit::RightZero() {}
void TPlusSpinEdit::EndSpin() {}
QRect TPlusSpinEdit::focusRect() const
{
    return fFocusRect;
}
int TPlusSpinEdit::capXStart() const
{
    return fCapXStart;
}
int TPlusSpinEdit::exponentAt(int) const
{
    return 0;
}
QSize TPlusSpinEdit::sizeHint() const
{
    return {100, 21};
}
// Virtual, so a subclass can act on a change before or after the signal, or hold it back.
void TPlusSpinEdit::Change()
{
    emit OnChange(this);
}
bool TPlusSpinEdit::event(QEvent *e)
{
    return QWidget::event(e);
}
void TPlusSpinEdit::paintEvent(QPaintEvent *) {}
void TPlusSpinEdit::resizeEvent(QResizeEvent *) {}
void TPlusSpinEdit::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
}
// QWidget's own key and mouse press handlers ignore the event to pass it to the parent. These
// empty ones leave it accepted, so it stops here.
void TPlusSpinEdit::keyPressEvent(QKeyEvent *) {}
void TPlusSpinEdit::keyReleaseEvent(QKeyEvent *) {}
void TPlusSpinEdit::focusInEvent(QFocusEvent *) {}
void TPlusSpinEdit::focusOutEvent(QFocusEvent *) {}
void TPlusSpinEdit::mousePressEvent(QMouseEvent *) {}
void TPlusSpinEdit::mouseDoubleClickEvent(QMouseEvent *) {}

SpinButton::SpinButton(QWidget *parent) : QWidget(parent) {}
// Stores the pixmap without asking for a repaint.
void SpinButton::setGlyph(const QPixmap &g)
{
    m_glyph = g;
}
void SpinButton::paintEvent(QPaintEvent *) {}
// The mouse handlers leave m_held and m_over false, so isShownPressed() stays false and neither
// signal is raised.
void SpinButton::mousePressEvent(QMouseEvent *) {}
void SpinButton::mouseMoveEvent(QMouseEvent *) {}
void SpinButton::mouseReleaseEvent(QMouseEvent *) {}
