/*
 * A list box that lays its items out in a grid of columns and toggles check marks itself. Mouse
 * and space key both end in toggleByOperator, the one place that emits OnClick, so setChecked and
 * setItems change marks without that signal. Changes of columns, items or size lead to updateGrid,
 * which recomputes the cell size.
 */
#include "panel/CheckListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

TCheckListBox::TCheckListBox(QWidget *parent) : QListWidget(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TCheckListBox::setColumns(int columns)
{
    // At least one column, because updateGrid divides by this value.
    m_columns = std::max(1, columns);
    updateGrid();
}

void TCheckListBox::setItems(const QStringList &captions)
{
    clear();
    for (const QString &caption : captions) {
        auto *item = new QListWidgetItem(caption, this);
        // Not user-checkable: the toggle is done here, so that OnClick comes
        // after the mark has changed and only for the operator's action.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    updateGrid();
}

bool TCheckListBox::isChecked(int index) const
{
    const QListWidgetItem *it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::setChecked(int index, bool checked)
{
    if (QListWidgetItem *it = item(index))
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckListBox::toggleByOperator(QListWidgetItem *it)
{
    // The mark changes before the signal, so a slot that calls isChecked sees the new state.
    it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    emit OnClick(this);
}

void TCheckListBox::mousePressEvent(QMouseEvent *e)
{
    QListWidget::mousePressEvent(e);
    // Remembers the item under a left press; the release toggles only if it lands on the same
    // item, so dragging off cancels the click.
    m_pressed =
        e->button() == Qt::LeftButton && isEnabled() ? itemAt(e->position().toPoint()) : nullptr;
}

void TCheckListBox::mouseReleaseEvent(QMouseEvent *e)
{
    QListWidget::mouseReleaseEvent(e);
    QListWidgetItem *pressed = std::exchange(m_pressed, nullptr);
    if (e->button() == Qt::LeftButton && pressed && pressed == itemAt(e->position().toPoint()))
        toggleByOperator(pressed);
}

void TCheckListBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second click of a double click toggles again, like a single click.
    mousePressEvent(e);
}

void TCheckListBox::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
        if (QListWidgetItem *it = currentItem()) {
            toggleByOperator(it);
            // Returning here keeps the base class from also acting on the space key.
            return;
        }
    }
    QListWidget::keyPressEvent(e);
}

void TCheckListBox::resizeEvent(QResizeEvent *e)
{
    QListWidget::resizeEvent(e);
    updateGrid();
}

void TCheckListBox::updateGrid()
{
    // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. The row height is the viewport's
    // share, held between font height + 2 and + 6: with a font height of 14 and a viewport 90
    // high, the share of 30 is cut to 20.
    const int rows = std::max(1, int((count() + m_columns - 1) / m_columns));
    const int width = std::max(1, viewport()->width() / m_columns);
    const int height = std::max(fontMetrics().height() + 2, viewport()->height() / rows);
    setGridSize(QSize(width, std::min(height, fontMetrics().height() + 6)));
}
