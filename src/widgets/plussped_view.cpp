// Window side of the spin editor: measuring, layout, painting, caret, keys,
// mouse and the spin buttons' auto-repeat.
#include "widgets/plussped.h"

#include "platform/ScreenInvert.h"
#include "widgets/CaretBlink.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPixmapCache>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace
{

constexpr QColor kFocusCell{0, 0, 255};
constexpr QColor kGreyText{128, 128, 128};
constexpr QChar kPlaceholder = u'_';

QPixmap drawGlyph(int e, bool up, bool enabled)
{
    QImage img(e + 1, e / 2 + 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(enabled ? QColor(Qt::black) : kGreyText);
    const QPolygon triangle = up ? QPolygon({QPoint(0, e / 2), QPoint(e / 2, 0), QPoint(e, e / 2)})
                                 : QPolygon({QPoint(0, 1), QPoint(e / 2, e / 2 + 1), QPoint(e, 1)});
    p.drawPolygon(triangle);
    p.end();
    return QPixmap::fromImage(img);
}

// Every editor of a size shares its four glyphs: enabling a channel's page
// enables a dozen editors, and each drew its glyphs anew.
QPixmap makeGlyph(int e, bool up, bool enabled)
{
    const QString key =
        QStringLiteral("vtlk40-spin-glyph-%1-%2%3").arg(e).arg(up ? 'u' : 'd').arg(enabled ? 'e' : 'g');
    QPixmap glyph;
    if (!QPixmapCache::find(key, &glyph)) {
        glyph = drawGlyph(e, up, enabled);
        QPixmapCache::insert(key, glyph);
    }
    return glyph;
}

} // namespace

TPlusSpinEdit::TPlusSpinEdit(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setBackgroundRole(QPalette::Base);

    fUpButton = new SpinButton(this);
    fDownButton = new SpinButton(this);
    for (SpinButton *b : {fUpButton, fDownButton}) {
        connect(b, &SpinButton::pressed, this, &TPlusSpinEdit::SpinButtonDown);
        connect(b, &SpinButton::released, this, &TPlusSpinEdit::SpinButtonUp);
    }
    connect(&fTimer, &QTimer::timeout, this, &TPlusSpinEdit::repeatTick);
    fCaretBlink = new TCaretBlink([this](bool on, bool resting) { blinkTo(on, resting); }, this);
    // Any key or click in the editor wakes a resting caret.
    new TInputWatch(this, [this] {
        if (hasFocus() && fCaretCreated && fCaretShown)
            restartBlink();
    });

    FormatText();
    resize(8 * QFontInfo(font()).pixelSize(), height());
    MeasureDigitCell();
}

TPlusSpinEdit::~TPlusSpinEdit() = default;

// --- geometry ----------------------------------------------------------------

int TPlusSpinEdit::clientLeft() const
{
    return fBorderStyle == TBorderStyle::bsSingle ? 1 : 0;
}

int TPlusSpinEdit::clientTop() const
{
    return clientLeft();
}

int TPlusSpinEdit::clientWidth() const
{
    return std::max(0, width() - 2 * clientLeft());
}

int TPlusSpinEdit::clientHeight() const
{
    return std::max(0, height() - 2 * clientTop());
}

QString TPlusSpinEdit::displayText() const
{
    QString t = fText;
    t.replace(kPlaceholder, u'0');
    return t;
}

QRect TPlusSpinEdit::focusRect() const
{
    ensureFocusMeasured();
    return fFocusRect.translated(clientLeft(), clientTop());
}

int TPlusSpinEdit::capXStart() const
{
    ensureFocusMeasured();
    return fCapXStart + clientLeft();
}

void TPlusSpinEdit::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
    LayoutButtons();
}

void TPlusSpinEdit::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    LayoutButtons();
}

QSize TPlusSpinEdit::sizeHint() const
{
    const int digitHeight = QFontMetrics(font()).height();
    int h = digitHeight + digitHeight / 3;
    if (h % 2 == 0)
        ++h;
    if (fMinValue == fMaxValue)
        return {8 * QFontInfo(font()).pixelSize(), h};
    const double widest =
        DigitExtent(fBase, fMaxValue) > DigitExtent(fBase, fMinValue) ? fMaxValue : fMinValue;
    return {QFontMetrics(font()).horizontalAdvance(formatValue(widest)) + h, h};
}

void TPlusSpinEdit::MeasureDigitCell()
{
    const QFontMetrics fm(font());
    fDigitHeight = fm.height();
    fDigitWidth = fm.horizontalAdvance(u'0');
    fMeasured = true;
    if (fAutoSize)
        applyAutoSize();
    else
        LayoutButtons();
    if (hasFocus()) {
        destroyCaret();
        createCaret();
    }
}

void TPlusSpinEdit::applyAutoSize()
{
    if (!fMeasured)
        return;
    int h = fDigitHeight + fDigitHeight / 3;
    if (h % 2 == 0)
        ++h;
    int w = width();
    if (fMinValue != fMaxValue) {
        const double widest =
            DigitExtent(fBase, fMaxValue) > DigitExtent(fBase, fMinValue) ? fMaxValue : fMinValue;
        const int textWidth = QFontMetrics(font()).horizontalAdvance(formatValue(widest));
        // The classic rule (text plus one height) leaves too little room once
        // the buttons and the half-digit margin are placed, and the leading
        // digits of the widest value were cut off; never go below what the
        // text, the margin, the buttons and the border need.
        const int bw = std::max(fDigitWidth + fDigitWidth / 2 + 8, 10);
        const int needed = textWidth + fDigitWidth / 2 + bw + 2 * clientLeft();
        w = std::max(textWidth + h, needed);
        FormatText();
    }
    SetBounds(x(), y(), w, h);
}

void TPlusSpinEdit::setAutoSize(bool on)
{
    fAutoSize = on;
    if (on)
        applyAutoSize();
}

void TPlusSpinEdit::setBorderStyle(TBorderStyle style)
{
    if (style == fBorderStyle)
        return;
    fBorderStyle = style;
    LayoutButtons();
    update();
}

void TPlusSpinEdit::LayoutButtons()
{
    if (!fMeasured)
        return;
    const int cw = clientWidth();
    const int ch = clientHeight();
    const int bw = std::max(fDigitWidth + fDigitWidth / 2 + 8, 10);
    const int ox = clientLeft();
    const int oy = clientTop();
    fUpButton->setGeometry(ox + cw - bw, oy, bw, ch / 2);
    fDownButton->setGeometry(ox + cw - bw, oy + ch / 2, bw, ch - ch / 2);

    int e = int(std::nearbyint(1.3 * std::pow(double(bw), 0.75))) - 2;
    e = std::max(e, 4);
    if (e % 2 != 0)
        --e;
    // Laid out again at every change of the enabled state: the glyphs only
    // when their size or state changed.
    const bool enabled = isEnabled();
    if (e != fGlyphSize || enabled != fGlyphEnabled) {
        fUpButton->setGlyph(makeGlyph(e, true, enabled));
        fDownButton->setGlyph(makeGlyph(e, false, enabled));
        fGlyphSize = e;
        fGlyphEnabled = enabled;
    }

    fCapXStop = cw - bw - fDigitWidth / 2;
    fCapYStart = (ch - fDigitHeight) / 2;
    LocateFocusDigit();
}

void TPlusSpinEdit::measureFocus()
{
    if (!fMeasured) {
        DisplayFieldsInitialized = false;
        return;
    }
    // Shaping the text is most of what setting a value costs, and a read-back
    // sets every editor, most of them on pages not shown or before the window
    // is: one not on the screen measures when shown or asked.
    if (!isVisible()) {
        fFocusStale = true;
        return;
    }
    measureFocusNow();
}

void TPlusSpinEdit::ensureFocusMeasured() const
{
    if (fFocusStale)
        const_cast<TPlusSpinEdit *>(this)->measureFocusNow();
}

void TPlusSpinEdit::measureFocusNow()
{
    fFocusStale = false;
    const QFontMetrics fm(font());
    const QString shown = displayText();
    fCapXStart = fCapXStop - fm.horizontalAdvance(shown);
    const int w1 = fm.horizontalAdvance(shown.left(fFocusIndex));
    const int w2 = fFocusIndex >= 1 && fFocusIndex <= shown.size()
                       ? fm.horizontalAdvance(shown.at(fFocusIndex - 1))
                       : 0;
    fFocusRect = QRect(QPoint(fCapXStart + w1 - w2, fCapYStart),
                       QPoint(fCapXStart + w1 - 1, fCapYStart + fDigitHeight - 1));
    if (hasFocus())
        restartBlink(); // the caret follows the focus cell
    DisplayFieldsInitialized = true;
}

int TPlusSpinEdit::exponentAt(int x) const
{
    return hitExponent(x - clientLeft());
}

int TPlusSpinEdit::hitExponent(int clientX) const
{
    ensureFocusMeasured();
    const QFontMetrics fm(font());
    const QChar sep = fInternalThousandSep;
    const auto endsWithSep = [&](const QString &t) {
        return !sep.isNull() && !t.isEmpty() && t.back() == sep;
    };
    // Shorten the text from the right until what is left ends left of x: the
    // digit just dropped is the one clicked.
    QString t = displayText();
    t.chop(1);
    if (endsWithSep(t))
        t.chop(1);
    int e = -fDecimals;
    while (!t.isEmpty() && fm.horizontalAdvance(t) > clientX - fCapXStart) {
        ++e;
        t.chop(1);
        if (t.isEmpty())
            break;
        if (e == 0)
            t.chop(1); // the decimal point belongs to the units
        else if (endsWithSep(t))
            t.chop(1);
    }
    if (clientX < fCapXStart)
        ++e;
    return e;
}

// --- painting ----------------------------------------------------------------

void TPlusSpinEdit::repaintNow()
{
    if (isVisible())
        repaint();
}

void TPlusSpinEdit::schedulePaint()
{
    update();
}

void TPlusSpinEdit::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    ensureFocusMeasured();
}

void TPlusSpinEdit::paintEvent(QPaintEvent *)
{
    if (!DisplayFieldsInitialized)
        LocateFocusDigit();
    ensureFocusMeasured();
    QPainter p(this);
    if (fBorderStyle == TBorderStyle::bsSingle) {
        p.setPen(Qt::black);
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
    const int ox = clientLeft();
    const int oy = clientTop();
    const QRect textArea(ox, oy, fUpButton->x() - ox, clientHeight());
    p.setClipRect(textArea);
    p.translate(ox, oy);
    // The control's own background also when disabled (a disabled parent
    // would give the grey of the disabled colour group): only the digits and
    // the arrows turn grey.
    const QPalette::ColorGroup group =
        QWidget::isEnabled() ? palette().currentColorGroup() : QPalette::Active;
    p.fillRect(0, 0, textArea.width(), textArea.height(), palette().color(group, QPalette::Base));
    if (fEntryActive) {
        paintEntry(p, QRect(0, 0, textArea.width(), textArea.height()));
        return;
    }

    const QFontMetrics fm(font());
    const int baseline = fCapYStart + fm.ascent();
    p.setFont(font());
    p.setPen(isEnabled() ? palette().color(QPalette::Text) : kGreyText);
    const QString shown = displayText();
    p.drawText(fCapXStart, baseline, shown);

    const QRect &r = fFocusRect;
    const bool focusInText = fFocusIndex >= 1 && fFocusIndex <= shown.size();
    if (hasFocus()) {
        p.fillRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top(), kFocusCell);
        if (focusInText) {
            p.setPen(Qt::white);
            p.drawText(r.left(), baseline, QString(shown.at(fFocusIndex - 1)));
        }
        if (fCaretCreated && fCaretShown && fCaretBlinkOn) {
            p.setCompositionMode(QPainter::CompositionMode_Difference);
            p.fillRect(caretRect().translated(-ox, -oy), Qt::white);
        }
    } else if (focusInText) {
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(r.left(), r.bottom(), r.right() - 1, r.bottom());
    }
}

void TPlusSpinEdit::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        MeasureDigitCell();
        update();
        break;
    case QEvent::EnabledChange: // a parent was enabled or disabled
        endPressIfDisabled();
        LayoutButtons();
        update();
        break;
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
}

void TPlusSpinEdit::setEnabled(bool on)
{
    // The same state again changes nothing drawn (a parent's change comes
    // through changeEvent): the read-back and every script's setting ask
    // this of every editor, and a repaint and new glyphs each time cost
    // more than the exchange.
    if (on == fEnabled)
        return;
    fEnabled = on;
    endPressIfDisabled();
    repaintNow();
    LayoutButtons();
    update();
}

bool TPlusSpinEdit::isEnabled() const
{
    return fEnabled && QWidget::isEnabled();
}

void TPlusSpinEdit::endPressIfDisabled()
{
    if (!isEnabled())
        letGoOfPress();
}

void TPlusSpinEdit::letGoOfPress()
{
    // A spin button or arrow key held down as the editor stops taking input
    // is let go: when it takes input again, nothing more is stepped until
    // the operator presses anew.
    if (!fRepeatButton && !fSpinning)
        return;
    fRepeatBroken = true;
    SpinButtonUp();
    if (fSpinning)
        EndSpin();
}

// --- caret -------------------------------------------------------------------

void TPlusSpinEdit::createCaret()
{
    fCaretCreated = true;
    fCaretShown = !fSpinning;
    restartBlink();
}

void TPlusSpinEdit::destroyCaret()
{
    fCaretCreated = false;
    fCaretBlink->stop();
    update();
}

void TPlusSpinEdit::showCaret()
{
    fCaretShown = true;
    restartBlink();
}

void TPlusSpinEdit::hideCaret()
{
    fCaretShown = false;
    update();
}

void TPlusSpinEdit::restartBlink()
{
    fCaretBlinkOn = true;
    if (fCaretCreated && fCaretShown)
        fCaretBlink->restart();
    else
        fCaretBlink->stop();
    update();
}

QRect TPlusSpinEdit::caretRect() const
{
    ensureFocusMeasured();
    const QRect &r = fFocusRect;
    const QRect textArea(clientLeft(), clientTop(), fUpButton->x() - clientLeft(), clientHeight());
    return QRect(r.left(), r.bottom(), r.right() - r.left(), 2)
        .translated(clientLeft(), clientTop())
        .intersected(textArea);
}

void TPlusSpinEdit::blinkTo(bool on, bool resting)
{
    const bool drawn = hasFocus() && fCaretCreated && fCaretShown && !fEntryActive;
    const bool changed = on != fCaretBlinkOn;
    fCaretBlinkOn = on;
    if (!drawn)
        return;
    // A blink inverts the caret's bar on the screen: no repaint, and no
    // round trip that a repaint of the same pixels would cost. The rest is
    // painted once, so what stays on the screen is exactly the painted caret.
    if (resting || !changed || !invertOnScreen(this, caretRect()))
        update(caretRect());
}

void TPlusSpinEdit::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    fTypedRun.clear();
    createCaret();
    repaintNow();
}

void TPlusSpinEdit::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    if (fEntryActive)
        cancelEntry();
    fTypedRun.clear();
    // A spin cannot outlive the focus: its key or button release may go elsewhere.
    if (fSpinning)
        EndSpin();
    hideCaret();
    destroyCaret();
    repaintNow();
}

// --- keys --------------------------------------------------------------------

void TPlusSpinEdit::startSpin()
{
    if (!fSpinning)
        hideCaret();
    fSpinning = true;
}

void TPlusSpinEdit::EndSpin()
{
    fTimer.stop();
    fSpinning = false;
    showCaret();
    if (!fTrackSpin && fModified) {
        Change();
        fModified = false;
    }
}

bool TPlusSpinEdit::event(QEvent *e)
{
    // Window shortcuts must not take the keys the editor lives on.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        const Qt::KeyboardModifiers mods =
            k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool arrow = k->key() >= Qt::Key_Left && k->key() <= Qt::Key_Down;
        const bool ctrlZero = k->key() == Qt::Key_0 && mods == Qt::ControlModifier;
        const bool selectAll = fValueUnit && k->matches(QKeySequence::SelectAll);
        if ((arrow && mods == Qt::NoModifier) || ctrlZero || selectAll) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void TPlusSpinEdit::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const bool arrow = key >= Qt::Key_Left && key <= Qt::Key_Down;
    e->setAccepted(arrow); // arrows never travel on to the dialog navigation
    if (!fEnabled)
        return;
    // The key's repeats after a disable belong to a press that was let go.
    if (!e->isAutoRepeat())
        fRepeatBroken = false;
    else if (fRepeatBroken)
        return;
    if (entryKey(e))
        return;

    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (arrow || (key == Qt::Key_0 && ctrl))
        fTypedRun.clear();
    switch (key) {
    case Qt::Key_Up:
        startSpin();
        StepUp();
        return;
    case Qt::Key_Down:
        startSpin();
        StepDown();
        return;
    case Qt::Key_Left:
        ensureFocusMeasured();
        if (fFocusRect.left() > fDigitWidth - 2)
            SetIncExponent(fIncExponent + 1);
        return;
    case Qt::Key_Right:
        if (fIncExponent > -fDecimals)
            SetIncExponent(fIncExponent - 1);
        return;
    case Qt::Key_0:
        if (ctrl) {
            e->accept();
            RightZero();
            return;
        }
        break;
    default:
        break;
    }

    // The character half: Ctrl and Alt combinations type nothing.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return;
    QChar c;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        c = u'\r';
        break;
    case Qt::Key_Escape:
        c = QChar(0x1b);
        break;
    case Qt::Key_Backspace:
        c = u'\b';
        break;
    default:
        if (e->text().isEmpty() || !e->text().at(0).isPrint())
            return;
        c = e->text().at(0);
        break;
    }
    e->accept();
    const double before = fValue;
    emit OnKeyPress(this, c);
    if (!c.isNull())
        EnterDigit(c);
    noteTyped(c, before);
}

void TPlusSpinEdit::keyReleaseEvent(QKeyEvent *e)
{
    // Auto-repeat sends a release before every repeated press; the spin goes on.
    if (e->isAutoRepeat())
        return;
    if (fSpinning)
        EndSpin();
}

// --- mouse -------------------------------------------------------------------

void TPlusSpinEdit::mousePressEvent(QMouseEvent *e)
{
    if (!fEnabled)
        return;
    // A press keeps its one meaning, however soon it follows a double click:
    // it selects the digit and changes no value. A whole value being typed
    // is dropped.
    if (fEntryActive)
        cancelEntry();
    fTypedRun.clear();
    if (e->button() == Qt::LeftButton)
        SetIncExponent(exponentAt(int(e->position().x())));
    if (hasFocus())
        repaintNow();
    else
        setFocus(Qt::MouseFocusReason);
}

void TPlusSpinEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (!fEnabled)
        return;
    mousePressEvent(e);
    RightZero();
    emit OnDblClick(this);
}

// --- spin buttons ------------------------------------------------------------

void TPlusSpinEdit::SpinButtonDown(SpinButton *button)
{
    if (!fEnabled)
        return;
    fRepeatBroken = false;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (fEntryActive)
        cancelEntry();
    fTypedRun.clear();
    startSpin();
    fRepeatButton = button;
    fTimer.start(FirstRepeatDelay);
    if (button == fUpButton)
        StepUp();
    else
        StepDown();
}

void TPlusSpinEdit::repeatTick()
{
    if (!isEnabled()) {
        endPressIfDisabled();
        return;
    }
    fTimer.setInterval(RepeatInterval);
    if (!fRepeatButton || !fRepeatButton->isShownPressed())
        return;
    if (fRepeatButton == fUpButton)
        StepUp();
    else
        StepDown();
}

void TPlusSpinEdit::SpinButtonUp()
{
    // Ends the spin even when the editor was disabled meanwhile, so the repeat
    // timer never outlives the press.
    fTimer.stop();
    fRepeatButton = nullptr;
    if (fSpinning)
        EndSpin();
}
