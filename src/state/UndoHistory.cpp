#include "state/UndoHistory.h"

#include <algorithm>

namespace state
{

void UndoHistory::editQueued(const QString &label, const QString &line, const QString &previous)
{
    m_waiting.push_back({label, line, previous});
    // Lines the queue dropped unsent are forgotten once a later one leaves;
    // the queue's own limit keeps this short, this bound keeps it so.
    if (m_waiting.size() > 4 * kMaxSteps)
        m_waiting.pop_front();
}

void UndoHistory::lineSent(const QString &line, bool written)
{
    // The queue sends in order: a waiting edit before this line never left.
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [&line](const Waiting &w) { return w.line == line; });
    if (it == m_waiting.end())
        return;
    const Waiting edit = *it;
    m_waiting.erase(m_waiting.begin(), it + 1);
    if (!written)
        return;
    if (edit.previous.isEmpty()) {
        // Nothing to go back to; what is done cannot be redone either.
        m_redo.clear();
        return;
    }
    push({UndoStep::Kind::Edit, edit.label, {edit.previous}, {edit.line}, {}});
}

void UndoHistory::settingsReplaced(const QString &label, const QStringList &before,
                                   const QStringList &after, const QString &cannotUndo)
{
    push({UndoStep::Kind::Settings, label, before, after, cannotUndo});
}

void UndoHistory::push(UndoStep step)
{
    m_redo.clear();
    m_undo.push_back(std::move(step));
    if (m_undo.size() > kMaxSteps)
        m_undo.pop_front();
}

void UndoHistory::undone()
{
    if (m_undo.empty())
        return;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
}

void UndoHistory::redone()
{
    if (m_redo.empty())
        return;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
}

void UndoHistory::clear()
{
    m_waiting.clear();
    m_undo.clear();
    m_redo.clear();
}

} // namespace state
