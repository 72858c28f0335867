/*
 * Builds a time-ordered list of changes by comparing what sources send with what is read back.
 * Settings and the run state each have a slot: an event either adds a line for its slot through
 * add(), changes the confirmation of the slot's newest line, or leaves the lines alone. m_latest
 * finds that newest line, and m_last keeps the slot's last value for when the record knows none.
 * Lines pushed out by the capacity are folded into m_base, from which stateAt() replays those
 * still kept.
 */
#include "state/ChangeJournal.h"

#include "state/SettingNames.h"

#include <QStringList>

#include <cmath>

namespace state
{

namespace
{

const CommandInfo &infoOf(SettingKey key)
{
    return key.isSystem() ? commandInfo(key.systemCmd()) : commandInfo(key.channelCmd());
}

// A number in any text form the panel sends or reads: "0.000000250",
// "2.5E-7", "ON", "4ns".
std::optional<double> numberOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0)
        return 1;
    if (t.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    double v = t.toDouble(&ok);
    if (ok && std::isfinite(v))
        return v;
    // A word that starts with its number ("4ns", set as a word, read as 4).
    qsizetype end = 0;
    // Takes digits and points only: "4ns" stops after one character and gives 4, while "-4ns"
    // stops at once and gives no number. "1.2.3" is scanned whole, then fails the conversion.
    while (end < t.size() && (t[end].isDigit() || t[end] == u'.'))
        ++end;
    if (end == 0)
        return std::nullopt;
    v = t.left(end).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool sameNumber(double a, double b)
{
    // The fixed part decides near zero, the relative part for large values: around 2.5E-7 the
    // margin is about 1e-13, around 1000 it is about 1e-6.
    return std::abs(a - b) <= 1e-13 + 1e-9 * std::max(std::abs(a), std::abs(b));
}

QString runText(bool running)
{
    return running ? QStringLiteral("running") : QStringLiteral("stopped");
}

// A cell a spreadsheet takes as it is: quoted when it must be, and never
// read as a formula (a terminal line can put any text in a value).
QString csvCell(QString cell)
{
    // A minus before a digit stays, so "-5 V" remains a number, while "-A" or a lone "-" gets the
    // apostrophe. This comes before the quoting so that the apostrophe ends up inside the quotes.
    if (!cell.isEmpty() &&
        (cell[0] == u'=' || cell[0] == u'+' || cell[0] == u'@' || cell[0] == u'\t' ||
         cell[0] == u'\r' || (cell[0] == u'-' && !(cell.size() > 1 && cell[1].isDigit()))))
        cell.prepend(u'\'');
    if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') ||
        cell.contains(u'\r')) {
        cell.replace(QLatin1String("\""), QLatin1String("\"\""));
        cell = u'"' + cell + u'"';
    }
    return cell;
}

QString channelText(int channel)
{
    return channel == 0 ? QStringLiteral("System") : QString(QChar(u'A' + channel - 1));
}

QString confirmationText(Confirmation c)
{
    switch (c) {
    case Confirmation::Unconfirmed:
        return QStringLiteral("no");
    case Confirmation::Confirmed:
        return QStringLiteral("yes");
    case Confirmation::NotSent:
        return QStringLiteral("not sent");
    }
    return {};
}

} // namespace

bool JournalFilter::matches(const JournalEntry &entry) const
{
    return (channel < 0 || entry.channel() == channel) &&
           (!source || entry.origin.source == *source);
}

// An empty clock becomes the system's local time. Capacity is at least 1 because add() takes the
// front line once the size reaches it, and with 0 that would be the front of an empty deque.
ChangeJournal::ChangeJournal(WallClock clock, std::size_t capacity)
    : m_clock(clock ? std::move(clock) : WallClock([] { return QDateTime::currentDateTime(); })),
      m_capacity(std::max<std::size_t>(capacity, 1))
{
}

JournalEntry *ChangeJournal::latest(int slot)
{
    // The stored number is the sequence plus one, so 0 can mean none. With m_firstSeq 3, a stored
    // 6 is index 2, and a stored 3 is a line already dropped.
    const std::uint64_t seq = m_latest[std::size_t(slot)];
    if (seq == 0 || seq - 1 < m_firstSeq)
        return nullptr;
    return &m_entries[std::size_t(seq - 1 - m_firstSeq)];
}

void ChangeJournal::fold(const JournalEntry &entry, Snapshot &into) const
{
    // A line not sent leaves the earlier value standing; an unconfirmed one counts like a
    // confirmed one.
    if (entry.confirmation == Confirmation::NotSent)
        return;
    if (entry.key)
        into.values[std::size_t(indexOf(*entry.key))] = entry.after;
    else
        into.running = entry.after == runText(true);
}

void ChangeJournal::add(JournalEntry entry, int slot)
{
    entry.time = m_clock();
    // The oldest line goes into the base before it is removed, or stateAt() would lose its value.
    // Raising m_firstSeq keeps the numbers in m_latest pointing at the right lines.
    if (m_entries.size() >= m_capacity) {
        fold(m_entries.front(), m_base);
        m_entries.pop_front();
        ++m_firstSeq;
    }
    // Has to be copied before the entry is moved from below.
    m_last[std::size_t(slot)] = entry.after;
    m_entries.push_back(std::move(entry));
    // Computed after the push: the new line's sequence is m_firstSeq + size - 1, stored plus one.
    m_latest[std::size_t(slot)] = m_firstSeq + m_entries.size();
    ++m_revision;
}

// Compares the new value with the one expected in the slot: the value still in flight, else the
// known one, else m_last. A line is written only when they differ.
void ChangeJournal::observe(const Change &change)
{
    const int slot = indexOf(change.key);
    const Entry &b = change.before;
    const Entry &a = change.after;
    const auto inFlight = [](const Entry &e) {
        return e.sent && (e.state == State::Pending || e.state == State::Sent);
    };
    JournalEntry *newest = latest(slot);

    switch (change.kind) {
    case Change::Kind::Queued: {
        if (!a.sent)
            return;
        // With 1 known and 2 in flight, queuing 2 again adds nothing, but queuing 1 adds a line
        // from 2 to 1.
        const std::optional<QString> held =
            inFlight(b) ? b.sent : (b.known ? b.known : m_last[std::size_t(slot)]);
        if (held && sameValue(change.key, *held, *a.sent))
            return; // the same value again changes nothing
        add({{}, a.origin, change.key, held, *a.sent, Confirmation::Unconfirmed}, slot);
        return;
    }
    case Change::Kind::NotSent:
        markNotSent(slot);
        return;
    case Change::Kind::Read:
        break;
    }

    if (!a.known)
        return;
    const QString &value = *a.known;
    // Only the slot's newest line can be confirmed. If 1 and then 2 were queued, reading 2
    // confirms the second line and the first stays unconfirmed.
    if (newest && newest->confirmation == Confirmation::Unconfirmed &&
        sameValue(change.key, newest->after, value)) {
        newest->confirmation = Confirmation::Confirmed;
        ++m_revision;
        return;
    }
    std::optional<QString> &last = m_last[std::size_t(slot)];
    // The record holds the setting as not read, yet names a source: that source's line made the
    // old value uncertain, so a differing read is credited to it.
    const bool followsLine = b.state == State::NotRead && b.origin.source != Source::None &&
                             b.origin.source != Source::ReadBack;
    if (!last && !inFlight(b) && !followsLine) {
        // The first value the panel learns is where the journal starts.
        last = value;
        m_base.values[std::size_t(slot)] = value;
        return;
    }
    const std::optional<QString> held = inFlight(b) ? b.sent : (b.known ? b.known : last);
    // The read agrees with what was expected: only the fallback value is refreshed, and no line is
    // added.
    if (held && sameValue(change.key, *held, value)) {
        last = value;
        return;
    }
    // After a recall, a file or a line that got no answer, the change is
    // that source's; otherwise the instrument holds what the panel did not send.
    const Origin origin = followsLine && !inFlight(b) ? b.origin : Origin{Source::ReadBack};
    add({{}, origin, change.key, held, value, Confirmation::Confirmed}, slot);
}

void ChangeJournal::runStateSent(bool running, Origin origin)
{
    const QString value = runText(running);
    std::optional<QString> &last = m_last[std::size_t(kRunSlot)];
    // An empty last value equals no text, so the first Run or Stop is entered even when the state
    // before it is unknown.
    if (last == value)
        return;
    add({{}, origin, std::nullopt, last, value, Confirmation::Unconfirmed}, kRunSlot);
}

void ChangeJournal::markNotSent(int slot)
{
    JournalEntry *newest = latest(slot);
    // Going back to the old value lets the same run state, sent again after a refusal, get a line
    // of its own. A newest line already confirmed is left as it is.
    if (newest && newest->confirmation == Confirmation::Unconfirmed) {
        newest->confirmation = Confirmation::NotSent;
        m_last[std::size_t(slot)] = newest->before;
        ++m_revision;
    }
}

void ChangeJournal::runStateNotSent()
{
    markNotSent(kRunSlot);
}

void ChangeJournal::runStateRead(bool running)
{
    const QString value = runText(running);
    // This must come before the comparison with the last value: add() already stored the sent
    // state there, so that test alone would return and leave the line unconfirmed.
    if (JournalEntry *newest = latest(kRunSlot);
        newest && newest->confirmation == Confirmation::Unconfirmed && newest->after == value) {
        newest->confirmation = Confirmation::Confirmed;
        ++m_revision;
        return;
    }
    std::optional<QString> &last = m_last[std::size_t(kRunSlot)];
    if (!last) {
        last = value;
        m_base.running = running;
        return;
    }
    if (*last == value)
        return;
    add({{}, {Source::ReadBack}, std::nullopt, last, value, Confirmation::Confirmed}, kRunSlot);
}

std::vector<const JournalEntry *> ChangeJournal::filtered(const JournalFilter &filter) const
{
    std::vector<const JournalEntry *> shown;
    // The pointers lead into m_entries, and one goes stale when add() drops its line at capacity,
    // so use the list before the journal takes more changes.
    for (const JournalEntry &e : m_entries)
        if (filter.matches(e))
            shown.push_back(&e);
    return shown;
}

QString ChangeJournal::csv(const JournalFilter &filter) const
{
    QString out = QStringLiteral("time,source,channel,setting,old,new,confirmed\n");
    for (const JournalEntry *e : filtered(filter)) {
        // The cells must keep the order of the header line. An old value that was not known gives
        // an empty cell.
        const QStringList cells{
            e->time.toString(Qt::ISODateWithMs),
            journalSourceText(e->origin),
            channelText(e->channel()),
            settingName(e->key),
            e->before ? valueText(e->key, *e->before) : QString(),
            valueText(e->key, e->after),
            confirmationText(e->confirmation),
        };
        QStringList quoted;
        for (const QString &cell : cells)
            quoted.append(csvCell(cell));
        out += quoted.join(u',') + u'\n';
    }
    return out;
}

ChangeJournal::Snapshot ChangeJournal::stateAt(const QDateTime &time) const
{
    Snapshot s = m_base;
    for (const JournalEntry &e : m_entries) {
        // Stopping at the first later line relies on the entries being in time order. A line
        // stamped exactly at the asked time still counts.
        if (e.time > time)
            break;
        fold(e, s);
    }
    return s;
}

QString settingName(const std::optional<SettingKey> &key)
{
    return key ? settingName(*key) : QStringLiteral("Run state");
}

QString valueText(const std::optional<SettingKey> &key, const QString &text)
{
    return key ? shownValue(*key, text) : text;
}

bool sameValue(SettingKey key, const QString &a, const QString &b)
{
    // The same text is the same value in every reading below; a read-back
    // mostly reads what was there.
    if (a == b)
        return true;
    // Two texts that are both in the token table are compared by index alone. If either is missing
    // there, both are tried as numbers, where "ON" equals "1", and last as text without regard to
    // case.
    const CommandInfo &info = infoOf(key);
    if (info.argument == ArgKind::Token) {
        const std::optional<int> ia = tokenIndex(info.tokens, a.trimmed().toUpper());
        const std::optional<int> ib = tokenIndex(info.tokens, b.trimmed().toUpper());
        if (ia && ib)
            return *ia == *ib;
    }
    const std::optional<double> na = numberOf(a);
    const std::optional<double> nb = numberOf(b);
    if (na && nb)
        return sameNumber(*na, *nb);
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString journalSourceText(Origin origin)
{
    // Read-back and recall get the journal's own wording; other sources keep the text originText()
    // gives.
    switch (origin.source) {
    case Source::ReadBack:
        return QStringLiteral("found at read-back");
    case Source::Recall:
        return QStringLiteral("slot recall");
    default:
        return originText(origin);
    }
}

} // namespace state
