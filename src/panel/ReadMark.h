#pragma once

#include "panel/ControlOverlay.h"

/// Tooltip of a control whose setting got no usable reply from the instrument.
inline constexpr char kNotReadToolTip[] =
    "Not read: the instrument gave no usable reply for this setting, so the value under "
    "the hatching is not the instrument's.";

/// Tooltip of a control whose setting was lost as the link went down.
inline constexpr char kNotSentToolTip[] =
    "Not sent, not read: the link went down before this setting reached the instrument, so "
    "the value under the hatching is not the instrument's. It is read back when the "
    "instrument is back.";

/**
 * Hatching over a control whose value is not the instrument's: a setting that
 * was not read (blank under the hatching, "not read"), or one the instrument
 * holds beyond what the control can show (the instrument's value is written
 * on the hatching instead). The control's tooltip says why while the mark is
 * shown. When the operator takes the control (a press or a key on it), the
 * mark goes: what it then shows is what the operator sends.
 */
class TReadMark : public TControlOverlay
{
    Q_OBJECT
public:
    explicit TReadMark(QWidget *control);
    /// Not read: blank and hatched.
    void markNotRead();
    /// Not sent: the operator's value never reached the instrument.
    void markNotSent();
    /// Beyond the control's range: shown shows the instrument's value.
    void markBeyond(const QString &shown, const QString &why);
    void clear();
    bool marked() const { return m_marked; }
    /// Marked with the instrument's value beyond the control's range.
    bool beyondRange() const { return m_marked && m_beyond; }
    QString shownText() const { return m_text; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void mark(const QString &text, const QString &tip);
    bool m_marked = false;
    bool m_beyond = false;
    QString m_text;
    QString m_tipBefore;
};
