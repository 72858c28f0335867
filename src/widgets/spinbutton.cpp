// The two small push buttons of the spin editor.
#include "widgets/plussped.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

SpinButton::SpinButton(QWidget *parent) : QWidget(parent)
{
    // Clicking the button leaves the keyboard focus where it was, so an edit in progress is not
    // ended by it.
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer erases the background first, so paintEvent must cover the whole rectangle
    // itself; the filled panel does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpinButton::setGlyph(const QPixmap &glyph)
{
    if (glyph.cacheKey() == m_glyph.cacheKey())
        return; // the shared glyph it shows already
    m_glyph = glyph;
    update();
}

void SpinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool sunken = isShownPressed();
    const QBrush face = palette().button();
    qDrawWinButton(&p, rect(), palette(), sunken, &face);
    const int shift = sunken ? 1 : 0;
    p.drawPixmap((width() - m_glyph.width()) / 2 + shift, (height() - m_glyph.height()) / 2 + shift,
                 m_glyph);
}

void SpinButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_held = true;
    m_over = true;
    update();
    emit pressed(this);
}

void SpinButton::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_held)
        return;
    // Qt keeps sending moves to the widget the press began on, even outside its rectangle, so this
    // sees the pointer leave and return.
    const bool over = rect().contains(e->position().toPoint());
    if (over != m_over) {
        m_over = over;
        update();
    }
}

void SpinButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_held)
        return;
    // Both flags are cleared before the signal, so a slot already finds the button up.
    m_held = false;
    m_over = false;
    update();
    emit released(this);
}
