#include "tools/RestorePreviewDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TRestorePreviewDialog::TRestorePreviewDialog(const QString &question,
                                             const QList<SettingChange> &changes, QWidget *parent)
    : QDialog(parent), m_question(question)
{
    setWindowTitle(QStringLiteral("Restore Settings From File"));
    setObjectName(QStringLiteral("RestorePreview"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(question, this);
    label->setTextFormat(Qt::PlainText); // file names and values come from the file
    label->setWordWrap(true);
    layout->addWidget(label);

    m_table = new QTableWidget(int(changes.size()), 3, this);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Setting"), QStringLiteral("Now"), QStringLiteral("From the file")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < changes.size(); ++row) {
        const SettingChange &c = changes.at(row);
        const QString cells[] = {c.setting, c.now, c.fromFile};
        for (int column = 0; column < 3; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setVisible(!changes.isEmpty());
    m_table->setMinimumSize(420, changes.isEmpty() ? 0 : 220);
    layout->addWidget(m_table);

    auto *buttons = new QDialogButtonBox(this);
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
