#pragma once

#include <QLabel>

/**
 * One line of text that widens to its text when the text changes, keeping
 * its left, top and height, so a longer message is not clipped. It never
 * takes mouse clicks, so it does not block a control it overlaps.
 */
class TAutoSizeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TAutoSizeLabel(QWidget *parent = nullptr);

    /// Sets the text and widens the label to it (never narrower than designed).
    void setText(const QString &text);
    /// The width the label keeps at least (its designed width).
    void setDesignedWidth(int width) { m_designedWidth = width; }

private:
    int m_designedWidth = 0;
};
