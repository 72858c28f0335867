#pragma once

// The operator's way back: one step per edit the instrument was sent, and
// one per operation that replaced the settings wholesale (a restore, a
// preset, a slot recall, a storage reset, the panel's settings sent back).
// Plain lists; the panel sends what a step says through its usual paths.
//
//   event                               | undo list               | redo list
//   ------------------------------------+-------------------------+-----------
//   editQueued(line, previous)          | nothing yet (waits)     | -
//   lineSent(line, true) of a waiting   | + edit step             | cleared
//   lineSent(line, false) / dropped     | nothing                 | -
//   settingsReplaced(...)               | + settings step         | cleared
//   undone()                            | - top                   | + it
//   redone()                            | + it                    | - top
//
// An edit whose setting had no value the panel knew (never read, never
// sent) has nothing to go back to: it is no step, and the steps before it
// stay. Only what was written counts: a line refused or lost is no step.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>

namespace state
{

struct UndoStep {
    enum class Kind { Edit, Settings };
    Kind kind = Kind::Edit;
    QString label;      ///< "Ch A Delay", "Restore Settings From File"
    QStringList before; ///< what undo sends: one setting line, or settings lines
    QStringList after;  ///< what redo sends
    /// What undoing cannot take back ("the six slots stay as the reset left
    /// them"); empty when it takes everything back.
    QString cannotUndo;
};

class UndoHistory
{
public:
    static constexpr std::size_t kMaxSteps = 100;

    /// An operator's setting line waits in the queue; previous is the line
    /// that sets what the instrument held before (empty: nothing known).
    void editQueued(const QString &label, const QString &line, const QString &previous);
    /// A line left the queue: written to the instrument or not. Lines that
    /// waited before it and never left were dropped.
    void lineSent(const QString &line, bool written);
    /// The settings were replaced wholesale (at least one line went out).
    void settingsReplaced(const QString &label, const QStringList &before, const QStringList &after,
                          const QString &cannotUndo = {});

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    /// The step undo or redo would take; only while canUndo() / canRedo().
    const UndoStep &nextUndo() const { return m_undo.back(); }
    const UndoStep &nextRedo() const { return m_redo.back(); }
    /// The step was taken back / done again.
    void undone();
    void redone();
    void clear();

    std::size_t undoSteps() const { return m_undo.size(); }
    std::size_t redoSteps() const { return m_redo.size(); }

private:
    void push(UndoStep step);
    struct Waiting {
        QString label, line, previous;
    };
    std::deque<Waiting> m_waiting;
    std::deque<UndoStep> m_undo;
    std::deque<UndoStep> m_redo;
};

} // namespace state
