#pragma once

#include <QChar>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "widgets/ValueText.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QPainter;
class SpinButton;

/// Radix of a spin editor, 2..20.
using TBaseType = std::uint8_t;

/// Frame of a spin editor: none, or a one-pixel border.
enum class TBorderStyle { bsNone, bsSingle };

/// Delay before a held spin button repeats its step.
inline constexpr std::chrono::milliseconds FirstRepeatDelay{500};
/// Interval of the repeated steps while a spin button stays held.
inline constexpr std::chrono::milliseconds RepeatInterval{150};

/// "0".."9" give 0..9, letters give 10..35 (either case); -1 for any other character.
int DigitValue(QChar c);

/**
 * Reads text as a number in base (a leading "-" makes it negative, one
 * decimal point allowed; empty text reads 0). decimalPoint defaults to the
 * process's decimal separator. Throws AppError "Not a valid number".
 */
double ParseInBase(const QString &text, int base, QChar decimalPoint = QChar());

/// Number of places the integer part of x needs in base: the largest k with
/// base^k <= |x|, at least 1, plus one for the minus sign of a negative x.
int DigitExtent(int base, double x);

/// The process's decimal separator (from the default QLocale).
QChar ProcessDecimalSeparator();

/**
 * Numeric spin editor: a number edited digit by digit. One digit is the focus
 * digit; up/down (keys or the two spin buttons) add or subtract the step of
 * that digit's place, left/right and clicks move the focus, a typed digit
 * overwrites the focus digit and the focus moves right.
 *
 * The control draws itself (no edit box underneath). The value model works
 * without the widget being shown.
 *
 * Events: OnChange for every change of Value (typed, stepped, clamped by a new
 * limit, or written from code; with trackSpin() false the steps of one spin
 * give a single OnChange at its end); OnKeyPress for every character typed,
 * Enter ('\r') and Escape ('\x1b') included, before the control acts on it;
 * set the character to QChar() to cancel it.
 *
 * Enabled: use setEnabled()/isEnabled() of this class (they hide QWidget's):
 * a disabled editor is drawn grey and ignores input but can still take the
 * keyboard focus.
 */
class TPlusSpinEdit : public QWidget
{
    Q_OBJECT

public:
    explicit TPlusSpinEdit(QWidget *parent = nullptr);
    ~TPlusSpinEdit() override;

    // --- properties ---------------------------------------------------------

    double value() const { return fValue; }
    /// Clamps into [minValue, maxValue] unless they are equal; OnChange when the value changed.
    void setValue(double newValue);
    /// Like setValue() but never raises OnChange.
    void setValueWithoutNotice(double newValue);

    double minValue() const { return fMinValue; }
    void setMinValue(double limit);
    double maxValue() const { return fMaxValue; }
    void setMaxValue(double limit);

    /// The current step (changes when the focus digit moves).
    double increment() const { return fIncrement; }
    /// Sets the step and moves the focus to its digit; the step never falls
    /// below this value when the focus moves later.
    void setIncrement(double x);

    int decimals() const { return fDecimals; }
    /// Clamped to 0..18.
    void setDecimals(int decimals);

    TBaseType base() const { return fBase; }
    void setBase(TBaseType base);

    /// Group separator; QChar() (the default) means no grouping.
    QChar thousandSeparator() const { return fThousandSep; }
    void setThousandSeparator(QChar c);

    bool trackSpin() const { return fTrackSpin; }
    void setTrackSpin(bool on) { fTrackSpin = on; }

    /// Whether typed digits are accepted.
    bool editorEnabled() const { return fEditorEnabled; }
    void setEditorEnabled(bool on) { fEditorEnabled = on; }

    bool autoSize() const { return fAutoSize; }
    /// true applies the size rule at once (odd height from the digit cell,
    /// width of the widest limit's text); false only stores.
    void setAutoSize(bool on);

    TBorderStyle borderStyle() const { return fBorderStyle; }
    void setBorderStyle(TBorderStyle style);

    /// Value rounded to the nearest integer, halves to even.
    qint64 intValue() const;
    void setIntValue(qint64 v);

    /// Hides QWidget::setEnabled: grey look and all input ignored, focus still taken.
    void setEnabled(bool on);
    /// Ends a spin button or arrow key held down now, as a release would; its
    /// further repeats step nothing. For a panel that stops taking input.
    void letGoOfPress();
    /// False when disabled here or through a disabled parent.
    bool isEnabled() const;

    /// The shown text, including leading placeholders "_" when the focus lies
    /// left of the value's first digit.
    QString text() const { return fText; }

    /// Power of base() of the focus digit: 0 units, 1 tens, -1 first decimal.
    int incExponent() const { return fIncExponent; }
    /// 1-based position of the focus digit in text().
    int focusIndex() const { return fFocusIndex; }
    bool isSpinning() const { return fSpinning; }

    /// Moves and sizes the control, then lays out the buttons and the text.
    void SetBounds(int left, int top, int width, int height);

    // --- operations (the input handlers call these; public so the model can be
    //     driven without a window) -------------------------------------------

    void FormatText();
    void LocateFocusDigit();
    /// Moves the focus digit to place e (clamped to the decimals and the limits).
    void SetIncExponent(int e);
    void StepUp();
    void StepDown();
    /// Overtypes the focus digit with c; throws AppError "Not a valid number"
    /// when the result cannot be read (nothing changes then).
    void EnterDigit(QChar c);
    /// Zeros the digits right of the focus digit.
    void RightZero();
    /// Ends a spin: with trackSpin() false raises the one deferred OnChange.
    void EndSpin();

    // --- geometry, for callers that place things relative to the digits -----

    /// Cell of the focus digit in widget coordinates (right/bottom inclusive).
    QRect focusRect() const;
    /// x of the left end of the drawn text, widget coordinates.
    int capXStart() const;
    int digitWidth() const { return fDigitWidth; }
    int digitHeight() const { return fDigitHeight; }
    /// Place the left button click at widget x would select (clamped as a click is).
    int exponentAt(int x) const;
    SpinButton *upButton() const { return fUpButton; }
    SpinButton *downButton() const { return fDownButton; }

    QSize sizeHint() const override;

    // --- whole-value entry: beside the digit entry, for editors given a unit.
    //     It starts only on keys the digit entry gives no meaning: Ctrl+A, or
    //     a letter of the editor's unit (a prefix, the unit itself, "e");
    //     digits, "-" and "." typed just before such a letter are read with
    //     it ("248n" is 248 ns). Enter reads the text in the unit; Escape
    //     closes it and is then the editor's own Escape; a click or leaving
    //     the editor drops it. A refused value changes nothing and raises
    //     OnEntryRefused; an accepted one is set as Value and then goes
    //     through OnKeyPress as an Enter, like a value typed digit by digit.
    //     Enter on an empty entry is a plain Enter. -----------------------

    /// What a typed whole value is read in; none (the default): digit entry only.
    void setValueUnit(std::optional<ValueUnit> unit) { fValueUnit = unit; }
    std::optional<ValueUnit> valueUnit() const { return fValueUnit; }
    /// A further test of a typed value, after the limits and the decimals
    /// (the timing grid): why it is refused, or empty.
    using EntryCheck = std::function<QString(const QString &shown, double value)>;
    void setEntryCheck(EntryCheck check) { fEntryCheck = std::move(check); }
    /// Typed digits wait for Enter (the timing editors): when a unit letter
    /// turns them into a whole value, the value from before them comes back
    /// until the whole value is entered, so that a refused or dropped entry
    /// leaves no value of the digits waiting.
    void setDigitsAwaitEnter(bool on) { fDigitsAwaitEnter = on; }
    bool entryActive() const { return fEntryActive; }
    /// The text typed so far.
    QString entryText() const { return fEntryText; }
    void startEntry(const QString &text = QString());
    void cancelEntry();
    void commitEntry();

signals:
    void OnChange(TPlusSpinEdit *sender);
    void OnSetIncrement(TPlusSpinEdit *sender);
    /// Raised for every typed character before it is entered; set key to QChar() to cancel.
    void OnKeyPress(TPlusSpinEdit *sender, QChar &key);
    void OnDblClick(TPlusSpinEdit *sender);
    /// A typed whole value was refused; reason says why ("10 ks is above the limit 4000 s").
    void OnEntryRefused(TPlusSpinEdit *sender, const QString &reason);

protected:
    /// Raises OnChange.
    virtual void Change();

    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    QString formatValue(double v) const;
    int groupSize() const { return fBase == 10 ? 3 : 4; }
    int clientLeft() const;
    int clientTop() const;
    int clientWidth() const;
    int clientHeight() const;
    QString displayText() const;
    void repaintNow();
    void schedulePaint();
    void applyAutoSize();
    void MeasureDigitCell();
    void LayoutButtons();
    void measureFocus();
    void measureFocusNow();
    void ensureFocusMeasured() const;
    int hitExponent(int clientX) const;
    void SpinButtonDown(SpinButton *button);
    void SpinButtonUp();
    void repeatTick();
    void endPressIfDisabled();
    void startSpin();
    void createCaret();
    void destroyCaret();
    void showCaret();
    void hideCaret();
    void restartBlink();
    void blinkTo(bool on, bool resting);
    QRect caretRect() const; // the caret's bar, widget coordinates
    bool entryKey(QKeyEvent *e);
    void noteTyped(QChar c, double before);
    void focusLeadingDigit();
    void paintEntry(QPainter &p, const QRect &textArea);

    double fMinValue = 0;
    double fMaxValue = 0;
    double fValue = 0;
    double fIncrement = 1.0;
    double fSavedIncrement = 0;
    int fDecimals = 2;
    bool fAutoSize = true;
    bool fTrackSpin = true;
    bool fModified = false;
    bool fEditorEnabled = true;
    TBorderStyle fBorderStyle = TBorderStyle::bsSingle;
    QChar fThousandSep;
    TBaseType fBase = 10;
    bool fEnabled = true;
    int fIncExponent = 0;
    int fDigitWidth = 0;
    int fDigitHeight = 0;
    int fCapXStart = 0;
    int fCapXStop = 0;
    int fCapYStart = 0;
    int fFocusIndex = 1;
    SpinButton *fUpButton = nullptr;
    SpinButton *fDownButton = nullptr;
    QRect fFocusRect; // client coordinates
    bool DisplayFieldsInitialized = false;
    int fGlyphSize = -1; // the spin buttons' glyphs as last set
    bool fGlyphEnabled = false;
    bool fFocusStale = false; // text changed while hidden: the focus cell is measured when needed
    QTimer fTimer;
    bool fSpinning = false;
    QChar fInternalThousandSep;
    QString fText;

    SpinButton *fRepeatButton = nullptr;
    bool fRepeatBroken = false; ///< a held press was let go by a disable
    bool fMeasured = false; // the digit cell is known: layout and painting may run
    bool fCaretCreated = false;
    bool fCaretShown = false;
    bool fCaretBlinkOn = true;
    class TCaretBlink *fCaretBlink = nullptr;

    std::optional<ValueUnit> fValueUnit;
    EntryCheck fEntryCheck;
    bool fEntryActive = false;
    QString fEntryText;
    bool fDigitsAwaitEnter = false;
    QString fTypedRun;         // characters typed in a row into the digit entry
    double fRunStartValue = 0; // the value before them
    double fRunValue = 0;      // the value they gave
};

/// Small push button of the spin editor: shows a glyph, reports left press and
/// release (release also outside it) and whether it is shown pressed now.
class SpinButton : public QWidget
{
    Q_OBJECT

public:
    explicit SpinButton(QWidget *parent = nullptr);
    void setGlyph(const QPixmap &glyph);
    /// Held with the left button and the pointer over it.
    bool isShownPressed() const { return m_held && m_over; }

signals:
    void pressed(SpinButton *button);
    void released(SpinButton *button);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QPixmap m_glyph;
    bool m_held = false;
    bool m_over = false;
};
