// The change journal fed by the record: which lines a sequence of edits,
// lines, restores and read-backs leaves, its bound and its export.
#include "state/ChangeJournal.h"

#include <gtest/gtest.h>

using namespace state;

namespace
{

const SettingKey kDelayA = SettingKey::of(1, ChannelCmd::Delay);
const SettingKey kWidthB = SettingKey::of(2, ChannelCmd::Width);
const SettingKey kDelayC = SettingKey::of(3, ChannelCmd::Delay);
const SettingKey kPolarityA = SettingKey::of(1, ChannelCmd::Polarity);
const SettingKey kAmplitudeD = SettingKey::of(4, ChannelCmd::Amplitude);
const SettingKey kPeriod = SettingKey::of(SystemCmd::Period);
const SettingKey kMode = SettingKey::of(SystemCmd::Mode);

const QDateTime kStart(QDate(2026, 12, 15), QTime(14, 0));

// A record with the journal listening, on a clock that moves a minute a line.
struct Watched {
    int minutes = 0;
    ChangeJournal journal{[this] { return kStart.addSecs(60 * ++minutes); }};
    InstrumentRecord record;
    Watched()
    {
        record.setChangeListener([this](const Change &c) { journal.observe(c); });
    }
    void send(SettingKey key, const char *argument, Origin origin)
    {
        record.queued(key, QString::fromLatin1(argument), origin);
        record.written(key);
    }
    void read(SettingKey key, const char *text) { record.read(key, QString::fromLatin1(text)); }
    void readBack(std::initializer_list<std::pair<SettingKey, const char *>> values)
    {
        for (const auto &[key, text] : values)
            read(key, text);
    }
};

struct Line {
    const char *source;
    const char *setting;
    const char *before;
    const char *after;
    Confirmation confirmation;
};

void expectLines(const ChangeJournal &journal, const std::vector<Line> &expected)
{
    ASSERT_EQ(journal.entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const JournalEntry &e = journal.entries()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(journalSourceText(e.origin), expected[i].source);
        EXPECT_EQ(settingName(e.key), expected[i].setting);
        EXPECT_EQ(e.before ? valueText(e.key, *e.before) : QString(), expected[i].before);
        EXPECT_EQ(valueText(e.key, e.after), expected[i].after);
        EXPECT_EQ(e.confirmation, expected[i].confirmation);
    }
}

} // namespace

TEST(ChangeJournal, ScriptedSessionLeavesOneLinePerChangeWithItsSourceAndConfirmation)
{
    Watched w;
    // The start-up read-back is where the journal starts: no lines.
    w.readBack({{kDelayA, "1E-07"},
                {kWidthB, "1E-08"},
                {kDelayC, "0"},
                {kPolarityA, "NORM"},
                {kAmplitudeD, "2.5"},
                {kPeriod, "0.001"},
                {kMode, "NORM"}});
    w.journal.runStateRead(false);
    EXPECT_TRUE(w.journal.entries().empty());

    // Operator edit, confirmed by its follow-up read.
    w.record.queued(kDelayA, "0.000000250", {Source::Operator});
    w.record.written(kDelayA);
    w.read(kDelayA, "2.5E-7");
    // A script's line, confirmed; the same value again is no change.
    w.send(kWidthB, "0.000000040", {Source::Script, 12});
    w.read(kWidthB, "4E-08");
    w.send(kWidthB, "0.000000040", {Source::Script, 13});
    // A settings file: lines sent, then the read-back after it confirms two
    // and finds a third changed behind the panel.
    w.send(kPeriod, "0.002000000", {Source::SettingsFile});
    w.send(kPolarityA, "INV", {Source::SettingsFile});
    w.readBack({{kPeriod, "0.002"}, {kPolarityA, "INV"}, {kDelayC, "5E-07"}, {kMode, "NORM"}});
    // A slot recall: what the read-back after it finds is the recall's doing.
    w.record.allMayHaveChanged({Source::Recall});
    w.readBack({{kDelayA, "2.5E-07"}, {kMode, "BURS"}, {kAmplitudeD, "2.5"}});
    // An edit lost with the link never reached the instrument.
    w.record.queued(kAmplitudeD, "3.30", {Source::Operator});
    w.record.notSent(kAmplitudeD);
    // A terminal line that got no answer: the read after it shows it took.
    w.send(kWidthB, "0.000000080", {Source::Terminal});
    w.record.mayHaveChanged(kWidthB, {Source::Terminal});
    w.read(kWidthB, "8E-08");
    // Run from the button, confirmed by the poll; then it stopped by itself.
    w.journal.runStateSent(true, {Source::Operator});
    w.journal.runStateRead(true);
    w.journal.runStateRead(false);

    const auto yes = Confirmation::Confirmed;
    expectLines(w.journal,
                {
                    {"operator", "Ch A Delay", "100 ns", "250 ns", yes},
                    {"script 12", "Ch B Width", "10 ns", "40 ns", yes},
                    {"settings file", "T0 Period", "1 ms", "2 ms", yes},
                    {"settings file", "Ch A Polarity", "Normal", "Inverted", yes},
                    {"found at read-back", "Ch C Delay", "0 s", "500 ns", yes},
                    {"slot recall", "T0 Mode", "Continuous", "Burst", yes},
                    {"operator", "Ch D Amplitude", "2.5 V", "3.3 V", Confirmation::NotSent},
                    {"terminal", "Ch B Width", "40 ns", "80 ns", yes},
                    {"operator", "Run state", "stopped", "running", yes},
                    {"found at read-back", "Run state", "running", "stopped", yes},
                });
    // A sent value the instrument did not take shows as found, not confirmed.
    w.send(kDelayC, "0.000000600", {Source::Operator});
    w.read(kDelayC, "5.95E-07");
    ASSERT_EQ(w.journal.entries().size(), 12u);
    EXPECT_EQ(w.journal.entries()[10].confirmation, Confirmation::Unconfirmed);
    EXPECT_EQ(journalSourceText(w.journal.entries()[11].origin), "found at read-back");
    EXPECT_EQ(valueText(kDelayC, *w.journal.entries()[11].before), "600 ns");

    // Filters: by channel (0 holds the system and the run state) and source.
    EXPECT_EQ(w.journal.filtered({1, std::nullopt}).size(), 2u);
    EXPECT_EQ(w.journal.filtered({0, std::nullopt}).size(), 4u);
    EXPECT_EQ(w.journal.filtered({-1, Source::Script}).size(), 1u);
    EXPECT_EQ(w.journal.filtered({-1, Source::ReadBack}).size(), 3u);
    EXPECT_EQ(w.journal.filtered({2, Source::Operator}).size(), 0u);
}

TEST(ChangeJournal, BoundKeepsTheNewestLinesAndTheStateAtATimeStillHolds)
{
    int minutes = 0;
    ChangeJournal journal([&] { return kStart.addSecs(60 * ++minutes); }, 3);
    InstrumentRecord record;
    record.setChangeListener([&](const Change &c) { journal.observe(c); });
    record.read(kDelayA, "0");
    const char *delays[] = {"0.000000010", "0.000000020", "0.000000030", "0.000000040",
                            "0.000000050"};
    for (const char *d : delays) {
        record.queued(kDelayA, QString::fromLatin1(d), {Source::Operator});
        record.read(kDelayA, QString::fromLatin1(d));
    }
    ASSERT_EQ(journal.entries().size(), 3u);
    EXPECT_EQ(journal.entries().front().after, "0.000000030");

    const struct {
        int minute;
        std::optional<QString> delay;
    } cases[] = {
        {0, QStringLiteral("0.000000020")}, // before the oldest line kept: the folded base
        {3, QStringLiteral("0.000000030")},
        {4, QStringLiteral("0.000000040")},
        {9, QStringLiteral("0.000000050")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minute);
        const auto s = journal.stateAt(kStart.addSecs(60 * c.minute));
        EXPECT_EQ(s.values[std::size_t(indexOf(kDelayA))], c.delay);
        EXPECT_FALSE(s.values[std::size_t(indexOf(kWidthB))]);
    }
}

TEST(ChangeJournal, SameValueAcrossTheFormsSentAndRead)
{
    const struct {
        SettingKey key;
        const char *a, *b;
        bool same;
    } cases[] = {
        {kDelayA, "0.000000250", "2.5E-7", true},
        {kDelayA, "0.000000250", "2.55E-7", false},
        {kDelayA, "0.000000001", "0", false},
        {SettingKey::of(SystemCmd::PeriodCounterState), "ON", "1", true},
        {SettingKey::of(SystemCmd::PeriodCounterState), "OFF", "1", false},
        {SettingKey::of(SystemCmd::Resolution), "4ns", "4", true},
        {SettingKey::of(SystemCmd::Resolution), "5ns", "4", false},
        {kPolarityA, "inv", "INV", true},
        {kPolarityA, "COMP", "INV", true},
        {kPolarityA, "NORM", "INV", false},
        {SettingKey::of(SystemCmd::ClockInput), "10", "100", false},
        {kAmplitudeD, "2.50", "2.5", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sameValue(c.key, QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same)
            << c.a << " vs " << c.b;
}

TEST(ChangeJournal, CsvQuotesCellsAndNeverStartsAFormula)
{
    ChangeJournal journal([] { return kStart; });
    InstrumentRecord record;
    record.setChangeListener([&](const Change &c) { journal.observe(c); });
    record.read(kMode, "NORM");
    record.queued(kMode, "=HYPERLINK(\"x\",1)", {Source::Terminal});
    record.read(kDelayC, "0");
    record.queued(kDelayC, "-0.000000010", {Source::Script, 3});
    const QStringList lines = journal.csv().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "time,source,channel,setting,old,new,confirmed");
    EXPECT_EQ(lines[1], "2026-12-15T14:00:00.000,terminal,System,T0 Mode,Continuous,"
                        "\"'=HYPERLINK(\"\"x\"\",1)\",no");
    EXPECT_EQ(lines[2], "2026-12-15T14:00:00.000,script 3,C,Ch C Delay,0 s,-10 ns,no");
}
