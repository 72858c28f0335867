#pragma once

#include "tools/TimingDiagramModel.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

/**
 * Draws a TimingDiagram: a label column on the left (name, sync source,
 * delay, width, mode; the amplitude beside the high level), one row per
 * trace, a time axis with engineering-unit ticks on top and a readout line
 * at the bottom.
 *
 * The operator zooms with the wheel about the pointer, pans by dragging, and
 * reads the time under a vertical cursor that follows the pointer; near an
 * edge the readout names the edge and its exact time. Until the operator
 * zooms or pans, the view keeps fitting the default span to every new setting.
 *
 * Lines are filled rectangles on whole logical pixels, so they stay crisp
 * at any device pixel ratio; the same drawing serves the screen, PNG and SVG.
 */
class TTimingDiagramView : public QWidget
{
    Q_OBJECT

public:
    explicit TTimingDiagramView(QWidget *parent = nullptr);

    /// New settings; nothing happens when they equal the shown ones.
    void setSettings(const TimingSettings &settings);
    const TimingSettings &settings() const { return m_settings; }

    /// The default span (whole periods); the view follows later settings again.
    void fitPeriods();
    /// Every enabled channel's first pulse.
    void fitFirstPulses();
    /// Shows [from, to], limited to the zoom range.
    void setTimeWindow(double from, double to);
    double timeFrom() const { return m_from; }
    double timeTo() const { return m_to; }

    /// The diagram of the shown window; when the window holds more periods
    /// than the plot has pixel columns, without its edges (see columns()).
    const TimingDiagram &diagram() const;
    /// What each pixel column of the frame shows, when the diagram is drawn
    /// from columns; null while it is drawn from its edges.
    const TimingColumns *columns() const
    {
        diagram();
        return m_perColumn ? &m_columns : nullptr;
    }

    /// Draws what the view shows, without the cursor, at size (logical pixels).
    void drawDiagram(QPainter &painter, QSize size, bool withCursor = false) const;
    /// The picture at the given device pixel ratio (0: the screen's).
    QImage toImage(qreal devicePixelRatio = 0) const;

    // Where things are drawn at the view's current size, in logical pixels.
    double xOfTime(double t) const;
    double timeAtX(double x) const;
    int highY(int row) const;
    int lowY(int row) const;
    QRect plotRect() const;

    /// The readout line: the time under the cursor and, near an edge, which
    /// edge and its exact time; empty without a cursor.
    QString readout() const;
    /// Places the cursor (logical x in the view) or removes it.
    void setCursorX(std::optional<double> x);

    QSize sizeHint() const override { return {1000, 520}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Edge {
        int row;
        double time;
        QString what; ///< "B rises", "T0 fires"
    };
    std::optional<Edge> edgeNear(double x, std::optional<int> row) const;
    /// The trace row under the pointer; none over the axis or the readout.
    std::optional<int> pointerRow() const;
    /// Everything but the cursor and its readout.
    void drawPicture(QPainter &painter, QSize size) const;
    /// The cursor, the edge near it and the readout line over a drawn picture.
    void drawCursor(QPainter &painter, QSize size) const;
    void moveWindow(double from, double to);
    double minSpan() const;
    double maxSpan() const;

    TimingSettings m_settings;
    double m_from = 0.0;
    double m_to = 1e-6;
    bool m_followFit = true;
    mutable TimingDiagram m_diagram;
    mutable bool m_diagramStale = true;
    mutable bool m_perColumn = false; ///< drawn from m_columns, m_diagram has no edges
    mutable TimingColumns m_columns;
    struct NearEdge {
        double x;
        std::optional<int> row;
        std::optional<Edge> edge;
    };
    mutable std::optional<NearEdge> m_near; ///< edgeNear's last answer, for the diagram shown
    QImage m_picture; ///< drawPicture's last result, reused while the cursor moves
    bool m_pictureStale = true;
    std::optional<double> m_cursorX;
    std::optional<double> m_cursorY;
    std::optional<double> m_dragX;
    double m_dragFrom = 0.0;
};
