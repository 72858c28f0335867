#pragma once

#include "panel/ControlOverlay.h"

/// Text of the tooltip of a timing editor whose value has not been sent.
inline constexpr char kPendingToolTip[] = "Not sent: Enter sends, Esc restores";

/// A tint and frame drawn over an editor whose shown value has not been sent.
class TPendingMark : public TControlOverlay
{
    Q_OBJECT
public:
    explicit TPendingMark(QWidget *editor);
    bool pending() const { return m_pending; }
    /// Shows or hides the mark and sets the editor's tooltip to match.
    void setPending(bool pending);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pending = false;
};
