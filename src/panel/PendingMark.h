#pragma once

#include <QPointer>
#include <QWidget>

/// Text of the tooltip of a timing editor whose value has not been sent.
inline constexpr char kPendingToolTip[] = "Not sent: Enter sends, Esc restores";

/**
 * A tint and frame drawn over an editor whose shown value has not been sent.
 * It lies on top of the editor as a sibling (the editor draws itself and is
 * left untouched), follows its geometry and visibility, and lets every mouse
 * event through, so the editor's tooltip still shows.
 */
class TPendingMark : public QWidget
{
    Q_OBJECT
public:
    explicit TPendingMark(QWidget *editor);
    bool pending() const { return m_pending; }
    /// Shows or hides the mark and sets the editor's tooltip to match.
    void setPending(bool pending);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    QPointer<QWidget> m_editor;
    bool m_pending = false;
};
