#pragma once

#include "persistence/PresetStore.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

/**
 * Storage > Presets...: the presets kept for this user (name, instrument,
 * date), a name to save the panel's settings under, and Recall, Rename,
 * Delete. Recall closes the dialog (accepted, recallName() set): the panel
 * then restores it through its preview. The six slots' names of the
 * instrument with this serial number are edited here too.
 */
class TPresetsDialog : public QDialog
{
    Q_OBJECT
public:
    using SaveFunction = std::function<bool(const QString &name)>;
    TPresetsDialog(PresetStore &store, const QString &serial, SaveFunction save,
                   QWidget *parent = nullptr);

    QString recallName() const { return m_recallName; }
    QString selectedName() const;
    void refresh();

    QTreeWidget *List = nullptr;
    QLineEdit *NameEdit = nullptr;
    QPushButton *SaveBtn = nullptr;
    QPushButton *RecallBtn = nullptr;
    QPushButton *RenameBtn = nullptr;
    QPushButton *DeleteBtn = nullptr;
    QComboBox *SlotSel = nullptr;
    QLineEdit *SlotNameEdit = nullptr;
    QPushButton *SlotNameBtn = nullptr;

private:
    void saveClicked();
    void recallClicked();
    void renameClicked();
    void deleteClicked();
    void slotNameClicked();
    void showSlotName();
    PresetStore &m_store;
    QString m_serial;
    SaveFunction m_save;
    QString m_recallName;
};
