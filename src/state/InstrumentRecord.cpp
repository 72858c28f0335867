/*
 * Keeps one Entry for each setting in a flat array, moves it from state to state as events arrive,
 * and builds the settings image and the other views from those states. A value on its normal way
 * goes through queued, written and read, so Pending, Sent, Read. queued, read and notSent also
 * hand the listener the entry before and after; the other events change the record silently.
 * Header text finds its setting through a table built on first use.
 */
#include "state/InstrumentRecord.h"

#include <QHash>

namespace state
{

namespace
{

// The headers that name a setting, case-folded: every line the panel sends
// or reads asks this, and comparing without case against each name in turn
// cost more than the rest of the line's handling. The first command that
// names a header keeps it, as a search in command order would find it.
struct HeaderTable {
    QHash<QString, SystemCmd> system;
    QHash<QString, ChannelCmd> channel; // the part after ":PULS<n>"
};

const HeaderTable &headerTable()
{
    // Built once, on the first call, and shared by reference from then on.
    static const HeaderTable table = [] {
        HeaderTable t;
        for (SystemCmd cmd : kSystemReadBack) {
            const CommandInfo &info = commandInfo(cmd);
            // Both headers lead to the same command because they can differ (":PULS0:EXT:MOD"
            // sets, ":PULS0:EXT:MODE" asks). Where they are equal, the second finds its key taken
            // and is skipped.
            for (const char *name : {info.settingHeader, info.queryHeader})
                if (const QString key = QString::fromLatin1(name).toCaseFolded(); !t.system.contains(key))
                    t.system.insert(key, cmd);
        }
        for (ChannelCmd cmd : kChannelReadBack) {
            const CommandInfo &info = commandInfo(cmd);
            for (const char *name : {info.settingHeader, info.queryHeader})
                if (const QString key = QString::fromLatin1(name).toCaseFolded(); !t.channel.contains(key))
                    t.channel.insert(key, cmd);
        }
        return t;
    }();
    return table;
}

// The system settings the timing diagram is drawn from.
bool drawsDiagram(SystemCmd cmd)
{
    // A system setting missing from this list never makes a channel unknown in channelUnknown, so
    // one the diagram starts to use must be added here.
    switch (cmd) {
    case SystemCmd::Resolution:
    case SystemCmd::Period:
    case SystemCmd::BurstCount:
    case SystemCmd::Mode:
    case SystemCmd::DutyOnCount:
    case SystemCmd::DutyOffCount:
    case SystemCmd::ExtMode:
        return true;
    default:
        return false;
    }
}

// Not the instrument's value: hatched. An entry nothing ever happened to is
// not marked (a window never read back shows its designed values).
bool notTheInstruments(const Entry &e)
{
    return e.state == State::NotSent ||
           (e.state == State::NotRead && e.origin.source != Source::None);
}

} // namespace

// The system's settings come first, then the channels in blocks of equal size. With 20 system and
// 13 channel settings, channel 3, command 1 gives 20 + 2 * 13 + 1 = 47.
int indexOf(SettingKey key)
{
    if (key.isSystem())
        return key.command;
    return kSystemSettings + (key.channel - 1) * kChannelSettings + key.command;
}

// Undoes indexOf: 47 - 20 = 27, 27 / 13 = 2 gives channel 3 and 27 % 13 = 1 its command. The
// command comes from the read-back tables while indexOf uses the enum value itself, so the two
// agree only as long as those tables keep the order of the enums.
SettingKey keyAt(int index)
{
    if (index < kSystemSettings)
        return SettingKey::of(kSystemReadBack[std::size_t(index)]);
    const int rest = index - kSystemSettings;
    return SettingKey::of(rest / kChannelSettings + 1,
                          kChannelReadBack[std::size_t(rest % kChannelSettings)]);
}

QString queryHeader(SettingKey key)
{
    return key.isSystem() ? systemQueryHeader(key.systemCmd())
                          : channelQueryHeader(key.channel, key.channelCmd());
}

QString settingHeader(SettingKey key)
{
    if (key.isSystem())
        return QString::fromLatin1(commandInfo(key.systemCmd()).settingHeader);
    return QStringLiteral(":PULS%1").arg(key.channel) +
           QLatin1StringView(commandInfo(key.channelCmd()).settingHeader);
}

std::optional<SettingKey> settingOfHeader(QStringView header)
{
    const HeaderTable &table = headerTable();
    // The keys were folded the same way; the hash compares exactly, so both sides need it.
    const QString folded = header.toString().toCaseFolded();
    if (const auto it = table.system.constFind(folded); it != table.system.cend())
        return SettingKey::of(*it);
    // ":PULS<1-6>:<rest>", in any case.
    constexpr QLatin1StringView prefix(":puls");
    // The shortest text let through is the prefix, a digit, a colon and one more character.
    // ":PULS0:" headers are found in the system table above or not at all.
    if (folded.size() < prefix.size() + 3 || !folded.startsWith(prefix))
        return std::nullopt;
    const char16_t digit = folded.at(prefix.size()).unicode();
    // For ":puls3:del" the digit is at position 5 and the suffix is ":del", the form in which the
    // channel table holds its keys.
    const QString suffix = folded.mid(prefix.size() + 1);
    if (digit < u'1' || digit > u'6' || !suffix.startsWith(u':') || suffix.contains(u'\n') ||
        suffix.contains(u'\r'))
        return std::nullopt;
    if (const auto it = table.channel.constFind(suffix); it != table.channel.cend())
        return SettingKey::of(digit - u'0', *it);
    return std::nullopt;
}

QString originText(Origin origin)
{
    switch (origin.source) {
    case Source::None:
        return QStringLiteral("none");
    case Source::ReadBack:
        return QStringLiteral("read-back");
    case Source::Operator:
        return QStringLiteral("operator");
    case Source::Terminal:
        return QStringLiteral("terminal");
    case Source::Script:
        return QStringLiteral("script %1").arg(origin.script);
    case Source::SettingsFile:
        return QStringLiteral("settings file");
    case Source::Recall:
        return QStringLiteral("recall");
    case Source::SendBack:
        return QStringLiteral("send-back");
    case Source::Preset:
        return QStringLiteral("preset");
    case Source::Undo:
        return QStringLiteral("undo");
    }
    return {};
}

State InstrumentRecord::state(SettingKey key) const
{
    const Entry &e = entry(key);
    // An edit in progress does not hide NotRead or NotSent: those stay as they are until a read or
    // a new line settles them.
    if (e.editing && (e.state == State::Read || e.state == State::Sent))
        return State::Pending;
    return e.state;
}

void InstrumentRecord::read(SettingKey key, const QString &text, Clock::time_point when)
{
    Entry &e = at(key);
    // A copy, since e refers to the stored entry and notify takes the "after" from there.
    const Entry before = e;
    e.known = text;
    e.knownAt = when;
    // The reply replaces whatever was in flight. editing is left alone, so an edit begun meanwhile
    // still shows as Pending through state().
    e.sent.reset();
    e.state = State::Read;
    e.origin = {Source::ReadBack};
    e.changedAt = when;
    e.accepted = true;
    notify(Change::Kind::Read, key, before);
}

void InstrumentRecord::readFailed(SettingKey key, Clock::time_point when)
{
    Entry &e = at(key);
    // known keeps the old text, but NotRead bars it from image().
    e.sent.reset();
    e.state = State::NotRead;
    e.origin = {Source::ReadBack};
    e.changedAt = when;
}

void InstrumentRecord::queued(SettingKey key, const QString &argument, Origin origin,
                              Clock::time_point when)
{
    Entry &e = at(key);
    const Entry before = e;
    e.sent = argument;
    e.sentAt = when;
    e.state = State::Pending;
    e.origin = origin;
    e.changedAt = when;
    // The edit has become the sent value; known still holds the last reply until a read replaces
    // it.
    e.editing = false;
    e.accepted = true;
    notify(Change::Kind::Queued, key, before);
}

void InstrumentRecord::written(SettingKey key)
{
    Entry &e = at(key);
    // Only a waiting line moves on. If a read or a failure has already settled the entry, a late
    // call must not turn it back to Sent.
    if (e.state == State::Pending)
        e.state = State::Sent;
}

void InstrumentRecord::notSent(SettingKey key)
{
    Entry &e = at(key);
    const Entry before = e;
    // The line never arrived, so known still counts and image() goes on listing it. The origin
    // stays that of the refused line.
    e.sent.reset();
    e.state = State::NotSent;
    notify(Change::Kind::NotSent, key, before);
}

void InstrumentRecord::mayHaveChanged(SettingKey key, Origin origin, Clock::time_point when)
{
    Entry &e = at(key);
    // Neither the value in flight nor an edit outlives this, and the old known stays out of
    // image() until the next read.
    e.sent.reset();
    e.state = State::NotRead;
    e.origin = origin;
    e.changedAt = when;
    e.editing = false;
}

void InstrumentRecord::allMayHaveChanged(Origin origin, Clock::time_point when)
{
    for (int i = 0; i < kSettingCount; ++i)
        mayHaveChanged(keyAt(i), origin, when);
}

void InstrumentRecord::groupMayHaveChanged(int channel, Origin origin, Clock::time_point when)
{
    // Channel 0 selects the system's settings, as keyAt gives them that channel.
    for (int i = 0; i < kSettingCount; ++i)
        if (keyAt(i).channel == channel)
            mayHaveChanged(keyAt(i), origin, when);
}

void InstrumentRecord::setEditing(SettingKey key, bool editing)
{
    at(key).editing = editing;
}

void InstrumentRecord::identityChanged()
{
    for (Entry &e : m_entries) {
        // The line count goes on across instruments: starting again at 0 would give new lines the
        // numbers of earlier ones, and a follow-up could no longer tell which is later.
        const int lines = e.lines;
        e = Entry{};
        e.lines = lines;
        // With a source other than None, the NotRead entry counts as not the instrument's, and
        // channelUnknown reports it. A default entry would not be marked.
        e.origin = {Source::ReadBack};
    }
    m_head.clear();
    m_run = RunEntry{};
    m_identity.reset();
}

void InstrumentRecord::runSent(bool running, Origin origin, Clock::time_point at)
{
    // known is left as the last poll gave it; shown() prefers sent until runRead clears it.
    m_run.sent = running;
    m_run.sentAt = at;
    m_run.origin = origin;
    m_run.changedAt = at;
}

void InstrumentRecord::runRead(bool running, Clock::time_point at)
{
    // An empty known differs from either answer, so the first poll counts as a change. A poll that
    // repeats known with nothing sent only moves knownAt.
    if (m_run.known != running || m_run.sent) {
        // A change the panel did not send was found by the poll.
        if (!m_run.sent || *m_run.sent != running)
            m_run.origin = {Source::ReadBack};
        m_run.changedAt = at;
    }
    m_run.known = running;
    m_run.knownAt = at;
    m_run.sent.reset();
}

void InstrumentRecord::identityRead(const TIdentity &identity, Clock::time_point at)
{
    m_identity = identity;
    m_identityAt = at;
}

void InstrumentRecord::readBackStarted(const QStringList &headLines, Clock::time_point)
{
    // Only the head lines are replaced; the entries keep their states until their own replies come
    // in.
    m_head = headLines;
}

bool InstrumentRecord::complete() const
{
    // Pending and Sent entries do not stand in the way here; only NotRead and NotSent do.
    for (const Entry &e : m_entries)
        if (e.state == State::NotRead || e.state == State::NotSent)
            return false;
    return true;
}

QStringList InstrumentRecord::image() const
{
    QStringList lines = m_head;
    for (int i = 0; i < kSettingCount; ++i) {
        const Entry &e = m_entries[std::size_t(i)];
        // A Pending or Sent entry is listed with its last read value, not the one on its way.
        if (e.state != State::NotRead && e.known)
            lines.append(queryHeader(keyAt(i)) + QLatin1Char(' ') + *e.known);
    }
    return lines;
}

QStringList InstrumentRecord::shownLines() const
{
    // A setting with a line in flight can appear twice: first as last read, then as sent.
    QStringList lines = image();
    for (int i = 0; i < kSettingCount; ++i) {
        const Entry &e = m_entries[std::size_t(i)];
        if (e.sent && (e.state == State::Pending || e.state == State::Sent))
            lines.append(settingHeader(keyAt(i)) + QLatin1Char(' ') + *e.sent);
    }
    return lines;
}

bool InstrumentRecord::channelUnknown(int n) const
{
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingKey key = keyAt(i);
        // A system setting the diagram uses counts for every channel, so one unsent T0 mode makes
        // all six unknown.
        const bool draws = key.isSystem() ? drawsDiagram(key.systemCmd()) : key.channel == n;
        if (draws && notTheInstruments(m_entries[std::size_t(i)]))
            return true;
    }
    return false;
}

bool InstrumentRecord::hasValue(SettingKey key) const
{
    const Entry &e = entry(key);
    return e.known || e.sent || e.accepted;
}

QList<SettingKey> InstrumentRecord::unconfirmed(Source source) const
{
    QList<SettingKey> keys;
    for (int i = 0; i < kSettingCount; ++i) {
        const Entry &e = m_entries[std::size_t(i)];
        // The origin is that of the last change, so a setting sent again from another source is
        // listed under the later one.
        if (e.origin.source == source && (e.state == State::Sent || e.state == State::Pending))
            keys.append(keyAt(i));
    }
    return keys;
}

void InstrumentRecord::notify(Change::Kind kind, SettingKey key, const Entry &before) const
{
    // Runs inside the event, after the entry has its new state.
    if (m_listener)
        m_listener({kind, key, before, entry(key)});
}

} // namespace state
