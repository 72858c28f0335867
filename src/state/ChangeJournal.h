#pragma once

// The instrument over time: every change of a setting or of the run state the
// record saw, in time order, with who made it and whether the instrument
// confirmed it. Fed by the record's change listener (and, for the run state,
// by the panel's Run/Stop and its poll); it keeps no value of its own beyond
// what it was told, so it is a view of the record, not a second truth.
//
// Bounded: at most kCapacity lines (about 2 MB); the oldest line goes first
// and is folded into the base the snapshot starts from.
//
//   event                                         | line
//   ----------------------------------------------+------------------------------------------
//   a value queued by a source, unlike the last   | source, old -> new, not confirmed
//   a read equal to the newest unconfirmed value  | that line becomes confirmed
//   a read after a recall, a file, an unanswered  | that source, old -> new, confirmed
//     line (the record held it "not read")        |
//   a read unlike what the panel held otherwise   | "found at read-back", old -> new, confirmed
//   the first read of a setting                   | none: it is the base
//   a line refused or lost with the link          | the newest unconfirmed line: not sent

#include "state/InstrumentRecord.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace state
{

enum class Confirmation { Unconfirmed, Confirmed, NotSent };

struct JournalEntry {
    QDateTime time;
    /// Who made it; Source::ReadBack means found at read-back: the
    /// instrument held a value the panel did not send.
    Origin origin;
    /// The setting; none for the run state.
    std::optional<SettingKey> key;
    std::optional<QString> before; ///< the instrument's text form; none when not known
    QString after;
    Confirmation confirmation = Confirmation::Unconfirmed;

    int channel() const { return key ? key->channel : 0; }
};

/// What to show: channel -1 is every channel (0 the system and run state),
/// source none every source (a Script source matches every script).
struct JournalFilter {
    int channel = -1;
    std::optional<Source> source;
    bool matches(const JournalEntry &entry) const;
};

class ChangeJournal
{
public:
    static constexpr std::size_t kCapacity = 10000;
    using WallClock = std::function<QDateTime()>;

    explicit ChangeJournal(WallClock clock = {}, std::size_t capacity = kCapacity);

    /// The record's listener.
    void observe(const Change &change);
    /// Run/Stop or a line from a source set the run state.
    void runStateSent(bool running, Origin origin);
    /// The run line was refused or lost with the link.
    void runStateNotSent();
    /// The poll read the run state.
    void runStateRead(bool running);

    const std::deque<JournalEntry> &entries() const { return m_entries; }
    std::vector<const JournalEntry *> filtered(const JournalFilter &filter) const;
    /// Bumped by every change of the lines, for views that redraw.
    std::uint64_t revision() const { return m_revision; }

    /// The lines as CSV: time, source, channel, setting, old, new (with
    /// units), confirmed; a header line first.
    QString csv(const JournalFilter &filter = {}) const;

    /// What the record held at a time: the last value of every setting and
    /// of the run state at or before it (none: not known then).
    struct Snapshot {
        std::array<std::optional<QString>, kSettingCount> values{};
        std::optional<bool> running;
    };
    Snapshot stateAt(const QDateTime &time) const;

private:
    void add(JournalEntry entry, int slot);
    JournalEntry *latest(int slot);
    void markNotSent(int slot);
    void fold(const JournalEntry &entry, Snapshot &into) const;

    WallClock m_clock;
    std::size_t m_capacity;
    std::deque<JournalEntry> m_entries;
    std::uint64_t m_firstSeq = 0; // sequence number of m_entries.front()
    // Per setting, and the run state at kSettingCount: the newest line's
    // sequence number + 1 (0: none kept) and the last value known.
    static constexpr int kRunSlot = kSettingCount;
    std::array<std::uint64_t, kSettingCount + 1> m_latest{};
    std::array<std::optional<QString>, kSettingCount + 1> m_last{};
    Snapshot m_base; // the state before the oldest line kept
    std::uint64_t m_revision = 0;
};

/// "Ch C Delay", "T0 Period", "Run state" (the names every list uses).
QString settingName(const std::optional<SettingKey> &key);
/// A value as the panel shows it: "250 ns", "2.5 V", "On", "Burst".
QString valueText(const std::optional<SettingKey> &key, const QString &text);
/// Whether two texts of a setting (as sent or as read) are the same value:
/// ":PULS1:DEL 0.000000250" sets what "2.5E-7" reads.
bool sameValue(SettingKey key, const QString &a, const QString &b);
/// "operator", "script 12", "slot recall", "found at read-back".
QString journalSourceText(Origin origin);

} // namespace state
