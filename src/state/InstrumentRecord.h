#pragma once

// What the panel knows of the instrument, in one place: for each of the 98
// settings the value last read, a value sent and not yet confirmed, and why
// the control shows what it shows. Every path that can change a setting
// (a read-back, an edit, a terminal or script line, a restore, a recall)
// tells this record; controls, marks, the timing diagram, the settings image,
// the restore preview and the follow-ups are drawn from it.
//
//   state    | meaning                                         | the control shows
//   ---------+-------------------------------------------------+---------------------------
//   NotRead  | a line that may have changed it went out and no | hatched "not read"
//            | read confirms it, or its query failed           |
//   Read     | known is current, nothing in flight             | the value, plain
//   Pending  | an edit shown, not yet written (queued, digits  | the value, pending mark
//            | before Enter)                                   |
//   Sent     | written; the instrument took the line, not read | the value, plain
//   NotSent  | the panel refused or lost the line              | hatched "not sent"
//
// Events keep these rules: a setting is Read only on the strength of a reply
// the panel understood, never of a line alone; a line from any source that
// may change a setting leaves it Sent or NotRead until a read confirms it.

#include "protocol/CommandSet.h"
#include "protocol/Identity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace state
{

using Clock = std::chrono::steady_clock;

/// One of the 98 settings: channel 0 is the system (command a SystemCmd),
/// 1..6 the output channels (command a ChannelCmd).
struct SettingKey {
    int channel = 0;
    int command = 0;

    static SettingKey of(SystemCmd cmd) { return {0, int(cmd)}; }
    static SettingKey of(int n, ChannelCmd cmd) { return {n, int(cmd)}; }
    bool isSystem() const { return channel == 0; }
    SystemCmd systemCmd() const { return SystemCmd(command); }
    ChannelCmd channelCmd() const { return ChannelCmd(command); }
    bool operator==(const SettingKey &) const = default;
};

inline constexpr int kSystemSettings = int(kSystemReadBack.size());
inline constexpr int kChannelSettings = int(kChannelReadBack.size());
inline constexpr int kSettingCount = kSystemSettings + 6 * kChannelSettings;

/// Position in read-back order (0..97), and back.
int indexOf(SettingKey key);
SettingKey keyAt(int index);
/// The header a read-back asks (":PULS3:DEL", ":PULS0:EXT:MODE").
QString queryHeader(SettingKey key);
/// The header the panel sets with (":PULS0:EXT:MOD").
QString settingHeader(SettingKey key);
/// The setting a header names, as set or asked, in any letter case; none for
/// another header (":PULS7:DEL", ":PULS0:STAT", "*RCL").
std::optional<SettingKey> settingOfHeader(QStringView header);

enum class State { NotRead, Read, Pending, Sent, NotSent };

enum class Source {
    None,
    ReadBack,
    Operator,
    Terminal,
    Script, ///< a client of the command socket; Origin::script numbers it
    SettingsFile,
    Recall,
    SendBack,
    Preset,
    Undo,
};

/// Who made the last change, and when.
struct Origin {
    Source source = Source::None;
    int script = 0; ///< the script's line number in the terminal, for Source::Script
    bool operator==(const Origin &) const = default;
};
/// "read-back", "operator", "script 12", ...
QString originText(Origin origin);

struct Entry {
    std::optional<QString> known; ///< the instrument's value as last read (image text)
    Clock::time_point knownAt{};
    std::optional<QString> sent; ///< the argument of a line not yet confirmed
    Clock::time_point sentAt{};
    State state = State::NotRead;
    Origin origin; ///< of the last change
    Clock::time_point changedAt{};
    bool editing = false;  ///< an edit is shown in the control, not yet queued
    bool accepted = false; ///< the control showed a value the panel accepted
    int lines = 0;         ///< lines queued for it so far (lineQueued)
};

/// The run state: what the instrument said at the last poll, and a Run or
/// Stop written since and not yet seen by a poll.
struct RunEntry {
    std::optional<bool> known;
    Clock::time_point knownAt{};
    std::optional<bool> sent;
    Clock::time_point sentAt{};
    Origin origin; ///< of the last change
    Clock::time_point changedAt{};
    /// What the Run button shows: a Run or Stop sent until a poll answers,
    /// else what the instrument said, else stopped (outputs off until told).
    bool shown() const { return sent.value_or(known.value_or(false)); }
};

/// One event of the record seen by those who watch it over time (the
/// change journal): the setting, its entry before and after.
struct Change {
    enum class Kind {
        Queued,  ///< a value sent or about to be (after.sent, after.origin)
        Read,    ///< a reply the panel understood (after.known)
        NotSent, ///< the line never reached the instrument
    };
    Kind kind = Kind::Queued;
    SettingKey key;
    Entry before;
    Entry after;
};
using ChangeListener = std::function<void(const Change &)>;

class InstrumentRecord
{
public:
    /// The entry as stored (its state without an edit shown).
    const Entry &entry(SettingKey key) const { return m_entries[std::size_t(indexOf(key))]; }
    /// The state the control is drawn in: Pending while an edit is shown over
    /// a value the instrument holds.
    State state(SettingKey key) const;

    // ---- events -------------------------------------------------------
    /// A reply the panel understood: text is what goes into the settings image.
    void read(SettingKey key, const QString &text, Clock::time_point at = Clock::now());
    /// Its query got no usable reply (none, not a number, an unknown word).
    void readFailed(SettingKey key, Clock::time_point at = Clock::now());
    /// A line for it was queued; returns the line's number (see lines): a
    /// follow-up of an earlier line is not needed once a later one waits.
    int lineQueued(SettingKey key) { return ++at(key).lines; }
    /// A setting line with the value the control shows waits to be written
    /// (or, from a terminal or script, was just written).
    void queued(SettingKey key, const QString &argument, Origin origin,
                Clock::time_point at = Clock::now());
    /// The line was written: the instrument took it or may have.
    void written(SettingKey key);
    /// The line was refused or lost with the link: never reached the instrument.
    void notSent(SettingKey key);
    /// A line that may have changed it went out (a form the panel does not
    /// map, a recall, a line that got no answer).
    void mayHaveChanged(SettingKey key, Origin origin, Clock::time_point at = Clock::now());
    void allMayHaveChanged(Origin origin, Clock::time_point at = Clock::now());
    /// Channel n's settings (0: the system's).
    void groupMayHaveChanged(int channel, Origin origin, Clock::time_point at = Clock::now());
    /// The operator shows an edit in the control (digit entry) or took it back.
    void setEditing(SettingKey key, bool editing);
    /// The control shows the value the panel holds for it (read, sent, or
    /// the one it started with): an edit from there on is pending.
    void accepted(SettingKey key) { at(key).accepted = true; }
    /// Another instrument answers: nothing known of it yet.
    void identityChanged();

    // ---- the read-back ------------------------------------------------
    void readBackStarted(const QStringList &headLines, Clock::time_point at = Clock::now());
    /// Every setting was asked and read: complete() tells.
    bool complete() const;
    /// Whether one follow-up read-back of everything is already waiting.
    bool fullReadBackWaiting() const { return m_fullReadBackWaiting; }
    void setFullReadBackWaiting(bool waiting) { m_fullReadBackWaiting = waiting; }

    // ---- views --------------------------------------------------------
    /// The settings image: the head lines of the last read-back, then, in
    /// read-back order, the value the instrument said for each setting whose
    /// last read succeeded and that no line since may have changed unseen
    /// (not NotRead). Nothing the instrument did not say.
    QStringList image() const;
    /// What the panel shows as lines: the image, then the lines sent since
    /// (setting headers), the restore preview's "now".
    QStringList shownLines() const;
    /// Whether the diagram must draw channel n (1..6) as unknown: one of its
    /// settings, or one of the system's it is drawn from, is not the instrument's.
    bool channelUnknown(int n) const;
    /// Whether a value is known, was sent or was accepted: an edit shown in
    /// the control has something to differ from.
    bool hasValue(SettingKey key) const;
    /// Settings sent from a source and not confirmed by a read since.
    QList<SettingKey> unconfirmed(Source source) const;

    /// The panel's settings kept before a reconnect read-back, offered back
    /// after it when the instrument came back with others.
    const QStringList &kept() const { return m_kept; }
    void keep(const QStringList &lines) { m_kept = lines; }
    void clearKept() { m_kept.clear(); }

    // ---- the run state and the identity -------------------------------
    const RunEntry &run() const { return m_run; }
    /// A Run or Stop was written.
    void runSent(bool running, Origin origin, Clock::time_point at = Clock::now());
    /// A poll's answer: the instrument runs or not.
    void runRead(bool running, Clock::time_point at = Clock::now());
    /// Who answered at the last read-back (none before the first).
    const std::optional<TIdentity> &identity() const { return m_identity; }
    Clock::time_point identityAt() const { return m_identityAt; }
    void identityRead(const TIdentity &identity, Clock::time_point at = Clock::now());

    /// Called after every queued value, read and line not sent; one listener.
    void setChangeListener(ChangeListener listener) { m_listener = std::move(listener); }

private:
    Entry &at(SettingKey key) { return m_entries[std::size_t(indexOf(key))]; }
    std::array<Entry, kSettingCount> m_entries{};
    QStringList m_head;
    QStringList m_kept;
    RunEntry m_run;
    std::optional<TIdentity> m_identity;
    Clock::time_point m_identityAt{};
    bool m_fullReadBackWaiting = false;
    ChangeListener m_listener;
    void notify(Change::Kind kind, SettingKey key, const Entry &before) const;
};

} // namespace state
