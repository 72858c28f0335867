#pragma once

// The timing diagram's picture, apart from the view that moves and zooms it:
// where rows, plot and axis lie at a size, and the drawing of everything but
// the cursor, for the screen and for saved pictures alike.

#include "tools/TimingDiagramModel.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <algorithm>
#include <cmath>

class QPainter;

inline constexpr int kDiagramLabelWidth = 290;
inline constexpr int kDiagramAxisHeight = 26;
inline constexpr int kDiagramReadoutHeight = 24;
inline constexpr int kDiagramMinRowHeight = 34;
/// Logical pixels between the frame and the plot on either side.
inline constexpr int kDiagramPlotPad = 10;

inline const QColor kDiagramText(0x1d, 0x23, 0x2b);
inline const QColor kDiagramDetailText(0x5b, 0x65, 0x70);
inline const QColor kDiagramCursor(0xe5, 0x39, 0x35);

/// The frame holds the rows; times map onto the plot, a few pixels inside it
/// so that edges at the span's ends stay clear of the frame.
struct DiagramLayout {
    QRect frame;
    QRect plot;
    int rowHeight = 0;

    int rowTop(int row) const { return plot.top() + row * rowHeight; }
    int highY(int row) const { return rowTop(row) + int(std::lround(rowHeight * 0.36)); }
    int lowY(int row) const { return rowTop(row) + int(std::lround(rowHeight * 0.82)); }
    /// Time to logical x, kept well inside what integer pixels can hold.
    double xOf(double from, double to, double t) const
    {
        const double x = plot.left() + (t - from) / (to - from) * plot.width();
        return std::clamp(x, double(frame.left() - 10), double(frame.right() + 10));
    }
};

DiagramLayout diagramLayout(QSize size);

QFont pixelFont(QFont font, int pixels, bool bold = false);
/// A vertical line one logical pixel wide, as a filled rectangle on whole pixels.
void fillVLine(QPainter &p, int x, int y0, int y1, const QColor &colour);

/// What a picture shows. With columns (one per logical pixel column of the
/// frame, see diagramColumns) the traces are drawn from them, and the
/// diagram's edges are not read.
struct DiagramPicture {
    const TimingDiagram &diagram;
    const TimingColumns *columns = nullptr;
    double from = 0.0;
    double to = 0.0;
    double period = 0.0;
    QFont font;
};

/// Everything but the cursor and its readout.
void paintDiagramPicture(QPainter &p, QSize size, const DiagramPicture &picture);

/// The columns of the frame's pixel columns for the window [from, to]: the
/// column at x holds the times that round to x.
TimingColumns diagramColumns(const TimingSettings &settings, const DiagramLayout &l, double from,
                             double to);
