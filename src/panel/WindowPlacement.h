#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

/**
 * Where a window frame of frameSize goes when it is wanted at wanted (its
 * top-left corner): there, unless part of it would lie outside available (the
 * screen less panels); then moved the least distance that brings it inside.
 * A frame larger than available keeps its top-left corner, with title bar and
 * menu, on the screen.
 */
QPoint placeWithin(QPoint wanted, QSize frameSize, const QRect &available);
