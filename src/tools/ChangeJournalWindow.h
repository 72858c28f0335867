#pragma once

#include "state/ChangeJournal.h"

#include <QWidget>

class QAction;
class QComboBox;
class QTableView;
class QTimer;
class JournalTableModel;

/**
 * The non-modal "Change Journal" window: the journal's lines, newest last,
 * filtered by channel and source, and exported as CSV. It reads the journal
 * only: while shown it looks twice a second whether the journal changed.
 */
class TChangeJournalWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TChangeJournalWindow(const state::ChangeJournal &journal, QWidget *parent = nullptr);

    void showJournal();
    /// Shows the journal's lines now (the window also does so by itself).
    void refresh();
    state::JournalFilter filter() const;
    /// Written whole beside the name, which it then takes; the filter applies.
    bool saveCsv(const QString &path) const;
    int rowsShown() const;
    /// What the record held at a time, one setting a line ("Period: 1 ms").
    QStringList stateText(const QDateTime &time) const;
    /// Opens a window with stateText at the selected line's time (now if none).
    void showStateThen();

    QComboBox *ChannelFilter = nullptr;
    QComboBox *SourceFilter = nullptr;
    QAction *ExportCsvAction = nullptr;
    QAction *StateThenAction = nullptr;
    QTableView *Table = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const state::ChangeJournal &m_journal;
    JournalTableModel *m_model = nullptr;
    QTimer *m_watch = nullptr;
    std::uint64_t m_shownRevision = ~std::uint64_t(0);
};
