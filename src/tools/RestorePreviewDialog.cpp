/*
 * Shows the differences between the current settings and a file's as a read-only table and lets
 * the operator accept or cancel. The constructor does all the work from the list of changes it is
 * given; it applies nothing itself, so the caller must act on the dialog's result. An empty list
 * leaves just the question and the buttons.
 */
#include "tools/RestorePreviewDialog.h"

#include "state/SettingNames.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TRestorePreviewDialog::TRestorePreviewDialog(const QString &question,
                                             const QList<SettingChange> &changes, QWidget *parent,
                                             const QString &title, const QString &sourceColumn)
    : QDialog(parent), m_question(question)
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("RestorePreview"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(question, this);
    label->setTextFormat(Qt::PlainText); // file names and values come from the file
    label->setWordWrap(true);
    layout->addWidget(label);

    // Names and units a person reads; the header the file holds stays beside.
    m_table = new QTableWidget(int(changes.size()), 4, this);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Setting"), QStringLiteral("Now"), sourceColumn, QStringLiteral("Header")});
    m_table->verticalHeader()->hide();
    // Cells are for reading only: an edit here would not reach the changes the caller holds.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < changes.size(); ++row) {
        const SettingChange &c = changes.at(row);
        // The order must match the column labels above and the column numbers tested for the
        // tooltips below.
        const QString cells[] = {state::readableHeader(c.setting),
                                 state::readableValue(c.setting, c.now),
                                 state::readableValue(c.setting, c.fromFile), c.setting};
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // Columns 1 and 2 carry the raw value behind their readable text; columns 0 and 3 both
            // carry the raw header.
            item->setToolTip(column == 1 ? c.now : column == 2 ? c.fromFile : c.setting);
            m_table->setItem(row, column, item);
        }
    }
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setVisible(!changes.isEmpty());
    // The minimum height drops to 0 along with the hidden table when there are no changes.
    m_table->setMinimumSize(420, changes.isEmpty() ? 0 : 220);
    layout->addWidget(m_table);

    auto *buttons = new QDialogButtonBox(this);
    // The accept role makes a click emit accepted(), as Cancel emits rejected(), so the two
    // connections below cover both buttons.
    QPushButton *restore =
        buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    restore->setObjectName(QStringLiteral("RestoreButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The operator asked for the restore; the question about another
    // model, which defaults to No, is the guard.
    restore->setDefault(true);
}
