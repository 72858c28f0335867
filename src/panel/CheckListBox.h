#pragma once

#include <QListWidget>

/**
 * List of items each with its own check box, laid out in a fixed number of
 * columns (left to right, then the next row). A click on an item, or Space on
 * the current item, toggles its mark; OnClick is raised after that, so the
 * handler sees the marks as they now are. Marks set from code raise nothing.
 */
class TCheckListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TCheckListBox(QWidget *parent = nullptr);

    void setColumns(int columns);
    int columns() const { return m_columns; }

    /// Replaces the items with unchecked ones of these captions.
    void setItems(const QStringList &captions);
    bool isChecked(int index) const;
    /// Sets a mark without raising OnClick.
    void setChecked(int index, bool checked);

signals:
    void OnClick(TCheckListBox *sender);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void toggleByOperator(QListWidgetItem *item);
    void updateGrid();

    int m_columns = 4;
    QListWidgetItem *m_pressed = nullptr;
};
