/*
 * Measures each new text in the label's current font and resizes the label at once, so a later
 * font change counts only from the next setText.
 */
#include "panel/AutoSizeLabel.h"

#include <QFontMetrics>

#include <algorithm>

TAutoSizeLabel::TAutoSizeLabel(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
}

void TAutoSizeLabel::setText(const QString &text)
{
    QLabel::setText(text);
    const int needed = fontMetrics().horizontalAdvance(text) + 2 * margin() + 4;
    resize(std::max(m_designedWidth, needed), height());
}
