#pragma once

#include "persistence/SettingsDiff.h"

#include <QFrame>
#include <QPointer>

class QDialog;
class QLabel;
class QPushButton;

/// "The instrument's settings changed while it was away: N differences"
QString settingsChangedText(qsizetype differences);

/**
 * A bar in the window that offers the panel's settings back after the
 * instrument came back with others: Show (a list of setting, before, now),
 * Send the panel's settings back, Keep the instrument's. It asks nothing by
 * itself and blocks nothing; the owner acts on the two choices.
 */
class TSettingsDiffBar : public QFrame
{
    Q_OBJECT
public:
    explicit TSettingsDiffBar(QWidget *parent);
    /// Shows the bar for these differences.
    void offer(const QList<SettingDifference> &differences);
    /// Hides the bar and its list.
    void withdraw();
    const QList<SettingDifference> &differences() const { return m_differences; }

    QLabel *Text = nullptr;
    QPushButton *ShowBtn = nullptr;
    QPushButton *SendBackBtn = nullptr;
    QPushButton *KeepBtn = nullptr;

signals:
    void sendBackChosen();
    void keepChosen();

private:
    void showList();
    QList<SettingDifference> m_differences;
    QPointer<QDialog> m_list;
};
