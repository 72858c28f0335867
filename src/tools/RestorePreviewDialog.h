#pragma once

#include "persistence/RestorePreview.h"

#include <QDialog>

class QTableWidget;

/**
 * Asks before a settings file is restored: a question on top ("Restore these
 * 5 settings from k40.txt?", with a word when the file comes from another
 * instrument of the same model), the settings that would change (the
 * setting's name, now, from the file, each as the panel shows it, and the
 * header as written; the raw values as tooltips) and the buttons "Restore"
 * and "Cancel". With no change it says the file holds the panel's settings.
 */
class TRestorePreviewDialog : public QDialog
{
    Q_OBJECT
public:
    TRestorePreviewDialog(const QString &question, const QList<SettingChange> &changes,
                          QWidget *parent = nullptr,
                          const QString &title = QStringLiteral("Restore Settings From File"),
                          const QString &sourceColumn = QStringLiteral("From the file"));

    QString question() const { return m_question; }
    QTableWidget *table() const { return m_table; }

private:
    QString m_question;
    QTableWidget *m_table = nullptr;
};
