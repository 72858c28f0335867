#pragma once

#include <QPointer>
#include <QWidget>

/**
 * A mark drawn over a control: it lies on top of the control as a sibling
 * (the control draws itself and is left untouched), follows its geometry and
 * visibility, and lets every mouse event through, so the control's tooltip
 * still shows.
 */
class TControlOverlay : public QWidget
{
    Q_OBJECT
public:
    /// Named as the control with suffix appended.
    TControlOverlay(QWidget *control, const QString &suffix);

protected:
    QWidget *control() const { return m_control; }
    /// Shows the mark over the control (while the control is shown) or hides it.
    void setShown(bool shown);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    QPointer<QWidget> m_control;
    bool m_shown = false;
};
