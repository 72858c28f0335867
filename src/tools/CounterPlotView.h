#pragma once

#include "tools/CounterSeries.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QPainter;

/**
 * Draws a CounterSeries: the shot rate above, the measured trigger period
 * below, against one time axis; spans with a fault are shaded red; each plot
 * names the min, mean and max of its samples in the span shown.
 *
 * Each trace is drawn from one column per pixel (its min-to-max stroke and
 * the line from the column before), so a day of samples costs what a minute
 * does. The operator zooms with the wheel about the pointer or + and -, pans
 * by dragging or Left and Right; Home shows everything and follows new
 * samples again, as the view does until the operator zooms or pans.
 */
class TCounterPlotView : public QWidget
{
    Q_OBJECT

public:
    explicit TCounterPlotView(const CounterSeries *series, QWidget *parent = nullptr);

    /// The wall time of the series' second 0, for the axis.
    void setStart(const QDateTime &start) { m_start = start; }

    /// New samples were added: a view that follows moves along.
    void seriesChanged();
    /// Everything; follows new samples again.
    void showAll();
    void setTimeWindow(double from, double to);
    double timeFrom() const { return m_from; }
    double timeTo() const { return m_to; }
    bool following() const { return m_follow; }
    /// Left/Right pan a tenth, +/- zoom about the middle, Home showAll.
    bool key(int key);

    void drawPlot(QPainter &painter, QSize size) const;
    QRect plotArea(QSize size, CounterTrace trace) const;

    QSize sizeHint() const override { return {1000, 520}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void drawTrace(QPainter &p, QRect area, CounterTrace trace) const;
    void drawTimeAxis(QPainter &p, QRect area) const;
    void moveWindow(double from, double to);

    const CounterSeries *m_series;
    QDateTime m_start = QDateTime::currentDateTime();
    double m_from = 0;
    double m_to = 60;
    bool m_follow = true;
    std::optional<double> m_dragX;
    double m_dragFrom = 0;
};

/// "1.000000 ms", "12.5 kHz"-like text: value with the SI prefix that leaves
/// 1 to 999 before the point, to `digits` significant digits.
QString siText(double value, const char *unit, int digits = 7);
