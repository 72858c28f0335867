#pragma once

#include "tools/CounterSeries.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>

#include <optional>

class QAction;
class QImage;
class TCounterPlotView;

/**
 * The non-modal "Counters" window: the shot rate and the measured trigger
 * period against time, with faults marked. The main window's poll hands it
 * one sample a tick, and reads the counters for it on any page while it is
 * shown; it never asks the instrument itself.
 */
class TCountersWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TCountersWindow(QWidget *parent = nullptr);

    void showCounters();
    /// One poll's readings: none for a counter not read (off, or no answer).
    void addSample(std::optional<quint32> count, std::optional<double> period, int fault);

    const CounterSeries &series() const { return m_series; }
    TCounterPlotView *view() const { return m_view; }

    /// Both written whole beside the name, which they then take.
    bool saveCsv(const QString &path) const;
    bool savePng(const QString &path) const;
    QImage picture(qreal devicePixelRatio) const;

    QAction *WholeSpanAction = nullptr;
    QAction *ExportCsvAction = nullptr;
    QAction *SavePngAction = nullptr;

private:
    void askAndSave(const QString &filter, const QString &suffix,
                    bool (TCountersWindow::*save)(const QString &) const);

    CounterSeries m_series;
    QDateTime m_start;
    QElapsedTimer m_clock; // monotonic: a clock set back does not fold the plot
    TCounterPlotView *m_view = nullptr;
};
