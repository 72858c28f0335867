#pragma once

#include "tools/TimingDiagramModel.h"

#include <QWidget>

#include <functional>

class QAction;
class QPainter;
class QTimer;
class TTimingDiagramView;

/**
 * The non-modal "Timing Diagram" window: the programmed timing of T0 and the
 * outputs A..F, redrawn after every change of the panel's cached settings.
 *
 * It never asks the instrument: the settings come from the source given at
 * creation (the main window's caches). stateChanged() only schedules a
 * redraw for the next pass of the event loop, so a burst of changes (a
 * read-back fills every cache) costs one, and a handler may notify before it
 * stores its value. While hidden the window does nothing until shown again.
 */
class TTimingDiagramWindow : public QWidget
{
    Q_OBJECT

public:
    using SettingsSource = std::function<TimingSettings()>;

    explicit TTimingDiagramWindow(SettingsSource source, QWidget *parent = nullptr);

    /// Shows the window with the current settings, or brings it forward.
    void showDiagram();
    /// The cached settings changed: redraw soon.
    void stateChanged();

    TTimingDiagramView *view() const { return m_view; }

    /// Writes the picture as PNG (at twice the pixels, for print) or SVG,
    /// with the instrument's identity and the date under the diagram; the
    /// file is written whole beside the name and then takes it, so a link
    /// there is replaced, not followed. False when it cannot be written.
    bool savePng(const QString &path) const;
    bool saveSvg(const QString &path) const;
    /// Puts the picture on the clipboard.
    void copyToClipboard() const;
    /// The picture as saved: the diagram and the line naming the instrument.
    QImage picture(qreal devicePixelRatio) const;
    /// "VTL K40, serial 40123, firmware 2.1.0 — 2026-12-15 14:03"
    static QString pictureCaption();

    /// Keys of the diagram: Left and Right pan by a tenth of the span, + and -
    /// zoom about the middle, Home goes back to whole periods. True when
    /// the key was one of them.
    bool diagramKey(int key);

    QAction *FitAction = nullptr;
    QAction *FirstPulsesAction = nullptr;
    QAction *CopyAction = nullptr;
    QAction *SavePngAction = nullptr;
    QAction *SaveSvgAction = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void askAndSave(const QString &filter, const QString &suffix,
                    bool (TTimingDiagramWindow::*save)(const QString &) const);
    void drawPicture(QPainter &painter) const;
    QSize pictureSize() const;

    SettingsSource m_source;
    TTimingDiagramView *m_view = nullptr;
    QTimer *m_refresh = nullptr;
};
