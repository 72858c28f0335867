/*
 * Builds the window in which stored presets are listed, saved, recalled, renamed and deleted, and
 * in which the storage slots get names. The current row supplies the name that Recall, Rename and
 * Delete act on, while the name field supplies the name to save under or rename to. Saving goes
 * out through a callback; renaming, deleting and slot names go straight to the store, whose error
 * text is shown to the operator. After a change to the presets the list is filled again from the
 * store, so the rows hold no state of their own. Recall restores nothing here: it records the name
 * and accepts the dialog.
 */
#include "tools/PresetsDialog.h"

#include "platform/Platform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The store is held by reference, so it must outlive the dialog.
TPresetsDialog::TPresetsDialog(PresetStore &store, const QString &serial, SaveFunction save,
                               QWidget *parent)
    : QDialog(parent), m_store(store), m_serial(serial), m_save(std::move(save))
{
    setObjectName(QStringLiteral("PresetsDialog"));
    setWindowTitle(QStringLiteral("Presets"));
    auto *layout = new QVBoxLayout(this);

    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("PresetList"));
    List->setRootIsDecorated(false);
    List->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Instrument"), QStringLiteral("Saved")});
    List->setMinimumSize(460, 200);
    layout->addWidget(List);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name:"), this));
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("PresetName"));
    NameEdit->setMaxLength(PresetStore::kMaxNameLength);
    nameRow->addWidget(NameEdit);
    layout->addLayout(nameRow);

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // A push button in a dialog is auto-default, so without this Enter in a name field could
        // press it.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    SaveBtn = button("PresetSave", "Save the panel's settings");
    RecallBtn = button("PresetRecall", "Recall");
    RenameBtn = button("PresetRename", "Rename");
    DeleteBtn = button("PresetDelete", "Delete");
    layout->addLayout(buttons);

    // The slots' names are this computer's, for this instrument only.
    auto *slotRow = new QHBoxLayout;
    slotRow->addWidget(new QLabel(QStringLiteral("Storage slot:"), this));
    SlotSel = new QComboBox(this);
    SlotSel->setObjectName(QStringLiteral("SlotSel"));
    // Slots count from 1 and combo indexes from 0, hence the + 1 wherever the current index is
    // turned into a slot.
    for (int slot = 1; slot <= 6; ++slot)
        SlotSel->addItem(QString::number(slot));
    slotRow->addWidget(SlotSel);
    SlotNameEdit = new QLineEdit(this);
    SlotNameEdit->setObjectName(QStringLiteral("SlotName"));
    SlotNameEdit->setMaxLength(PresetStore::kMaxNameLength);
    slotRow->addWidget(SlotNameEdit);
    SlotNameBtn = new QPushButton(QStringLiteral("Name Slot"), this);
    SlotNameBtn->setObjectName(QStringLiteral("SlotNameBtn"));
    SlotNameBtn->setAutoDefault(false);
    slotRow->addWidget(SlotNameBtn);
    layout->addLayout(slotRow);
    // Slot names are filed by serial number, so an empty serial or "0" leaves nothing to file them
    // under and the row is disabled.
    const bool known = !m_serial.isEmpty() && m_serial != QLatin1String("0");
    for (QWidget *w : {static_cast<QWidget *>(SlotSel), static_cast<QWidget *>(SlotNameEdit),
                       static_cast<QWidget *>(SlotNameBtn)})
        w->setEnabled(known);

    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);

    connect(SaveBtn, &QPushButton::clicked, this, &TPresetsDialog::saveClicked);
    connect(RecallBtn, &QPushButton::clicked, this, &TPresetsDialog::recallClicked);
    connect(RenameBtn, &QPushButton::clicked, this, &TPresetsDialog::renameClicked);
    connect(DeleteBtn, &QPushButton::clicked, this, &TPresetsDialog::deleteClicked);
    connect(SlotNameBtn, &QPushButton::clicked, this, &TPresetsDialog::slotNameClicked);
    connect(SlotSel, &QComboBox::currentIndexChanged, this, &TPresetsDialog::showSlotName);
    // Picking a row offers its name for editing. The item is null when no row is current, as after
    // the list is cleared, and the typed text then stays.
    connect(List, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            NameEdit->setText(item->text(0));
    });
    connect(List, &QTreeWidget::itemDoubleClicked, this, &TPresetsDialog::recallClicked);
    refresh();
    // The combo was filled before its signal was connected, so the first slot's name has to be
    // fetched by hand.
    showSlotName();
}

// Clearing also drops the current row, so callers read selectedName() before they refresh.
void TPresetsDialog::refresh()
{
    List->clear();
    for (const Preset &p : m_store.list()) {
        // A preset without a model gets a blank cell, even if it has a serial.
        const QString instrument =
            p.model.isEmpty() ? QString() : QStringLiteral("%1 %2").arg(p.model, p.serial);
        auto *item = new QTreeWidgetItem(
            {p.name, instrument, QLocale().toString(p.saved.toLocalTime(), QLocale::ShortFormat)});
        item->setToolTip(0, m_store.folder() + u'/' + p.file);
        List->addTopLevelItem(item);
    }
    List->header()->resizeSections(QHeaderView::ResizeToContents);
}

QString TPresetsDialog::selectedName() const
{
    const QTreeWidgetItem *item = List->currentItem();
    return item ? item->text(0) : QString();
}

void TPresetsDialog::saveClicked()
{
    const QString name = NameEdit->text().trimmed();
    // An empty text from nameProblem() means the name is acceptable.
    if (const QString problem = PresetStore::nameProblem(name); !problem.isEmpty()) {
        platform().showMessage(problem);
        return;
    }
    // A non-empty path means the name is already taken. Any answer but Yes, including closing the
    // question, keeps the old preset.
    if (!m_store.filePath(name).isEmpty() &&
        platform().messageDlg(QStringLiteral("Replace the preset %1?").arg(name),
                              MsgKind::Confirmation,
                              {MsgButton::Yes, MsgButton::No}) != MsgButton::Yes)
        return;
    // When the callback returns false the list is left as it is, and no message is shown here.
    if (m_save(name))
        refresh();
}

// The name is set before accept() so that the caller can read it once the dialog closes. With no
// current row the dialog stays open.
void TPresetsDialog::recallClicked()
{
    m_recallName = selectedName();
    if (!m_recallName.isEmpty())
        accept();
}

void TPresetsDialog::renameClicked()
{
    const QString from = selectedName();
    const QString to = NameEdit->text().trimmed();
    // Picking a row copies its name into the field, so Rename without an edit ends here; "A " is
    // trimmed to "A" and counts as unchanged too.
    if (from.isEmpty() || to == from)
        return;
    QString error;
    if (!m_store.rename(from, to, error))
        platform().showMessage(error);
    // Runs after a failure as well, so the list shows what the store really holds.
    refresh();
}

void TPresetsDialog::deleteClicked()
{
    const QString name = selectedName();
    // The empty test comes first, so no question appears when no row is current.
    if (name.isEmpty() ||
        platform().messageDlg(QStringLiteral("Delete the preset %1?").arg(name), MsgKind::Warning,
                              {MsgButton::Yes, MsgButton::No}) != MsgButton::Yes)
        return;
    QString error;
    if (!m_store.remove(name, error))
        platform().showMessage(error);
    refresh();
}

void TPresetsDialog::slotNameClicked()
{
    QString error;
    // Index 2, for example, names slot 3.
    if (!m_store.setSlotName(m_serial, SlotSel->currentIndex() + 1, SlotNameEdit->text().trimmed(),
                             error))
        platform().showMessage(error);
}

void TPresetsDialog::showSlotName()
{
    // A slot without a stored name empties the field. Text typed but not stored with the button is
    // lost when another slot is chosen.
    SlotNameEdit->setText(m_store.slotNames(m_serial).value(SlotSel->currentIndex() + 1));
}
