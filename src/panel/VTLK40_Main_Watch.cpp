// Watching the instrument over time: Tools > Change Journal, fed by the
// record's change listener and by the run state, and Tools > Counters, fed by
// the poll (VTLK40_Main_Status.cpp).
#include "panel/VTLK40_Main.h"

#include "state/ChangeJournal.h"
#include "tools/ChangeJournalWindow.h"
#include "tools/CountersWindow.h"

#include <QAction>
#include <QMenu>

void TMainForm::bindWatch()
{
    m_journal = std::make_shared<state::ChangeJournal>();
    // The journal is the record's to feed: it outlives nothing it listens to.
    m_record->setChangeListener(
        [journal = m_journal.get()](const state::Change &change) { journal->observe(change); });

    ChangeJournal1 = ools1->addAction(QStringLiteral("Change Journal"));
    ChangeJournal1->setObjectName(QStringLiteral("ChangeJournal1"));
    connect(ChangeJournal1, &QAction::triggered, this,
            [this] { ChangeJournal1Click(ChangeJournal1); });
    Counters1 = ools1->addAction(QStringLiteral("Counters"));
    Counters1->setObjectName(QStringLiteral("Counters1"));
    connect(Counters1, &QAction::triggered, this, [this] { Counters1Click(Counters1); });
}

void TMainForm::ChangeJournal1Click(QObject *)
{
    if (!ChangeJournalForm)
        ChangeJournalForm = new TChangeJournalWindow(*m_journal, this);
    ChangeJournalForm->showJournal();
}

void TMainForm::Counters1Click(QObject *)
{
    if (!CountersForm)
        CountersForm = new TCountersWindow(this);
    CountersForm->showCounters();
}

bool TMainForm::countersPlotted() const
{
    return CountersForm && CountersForm->isVisible();
}
