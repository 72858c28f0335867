#pragma once

#include <QRect>

class QWidget;

/**
 * Inverts rect (in widget's coordinates, clipped to what of it is visible)
 * straight on the X server's window, without a repaint: the request goes out
 * and nothing waits for an answer. For a blinking caret drawn as an inverted
 * bar, whose on and off are the same picture inverted. False (and nothing
 * drawn) when that cannot be done exactly: not on X11, the window not shown,
 * scaled, or of a depth other than 24 or 32 bits; the caller repaints then.
 */
bool invertOnScreen(QWidget *widget, const QRect &rect);
