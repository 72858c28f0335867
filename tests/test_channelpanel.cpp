// Channel pages on the window: each edit's cached field and the exact line
// it puts on the wire, the sync-source refusals and the mode groups.
#include "panelfixture.h"

#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QGroupBox>

#include <functional>
#include <ostream>

// Readable lines in failure messages.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// Adds the operator's gestures to the panel fixture. Setting a list's index or marks from code
// sends no line, so pick and mark put the control in its new state first and then raise its event
// by hand, the order the handlers rely on when they read the control.
class ChannelPanel : public PanelFixture
{
public:
    // The operator picks an item: the list raises its change event.
    void pick(TSelectionList *list, int item)
    {
        list->setCurrentIndex(item);
        emit list->OnChange(list);
    }

    // The caption's position is what gets selected, and in a trimmed list that differs from the
    // channel number: without "Ch C", "Ch E" is channel 5 at index 4.
    void pick(TSelectionList *list, const QString &caption) { pick(list, list->findText(caption)); }

    // The operator clicks the check list: the marks stand as given, then the event.
    void mark(TCheckListBox *list, std::initializer_list<int> items)
    {
        // Wipes the marks of an earlier row, so the result depends on the given items alone; an
        // empty set leaves nothing marked.
        for (int i = 0; i < list->count(); ++i)
            list->setChecked(i, false);
        for (int i : items)
            list->setChecked(i, true);
        // Raised once, after the last mark, so a set of marks yields one line with the full mask
        // and no partial masks before it.
        emit list->OnClick(list);
    }

protected:
    // Ticks before reading, so that what the edits put on the wire by then is included. The loops
    // below count on each call returning only the lines new since the previous one.
    QStringList sent()
    {
        tick();
        return newWireLines();
    }
};

// One row of the edit table. The channel here must be the one the edit lambda touches, because it
// picks the ChannelStates entry that field reads.
struct Edit {
    const char *what;
    std::function<void(TMainForm &, ChannelPanel &)> edit;
    const char *line;
    std::function<int(const TChannelState &)> field; // of channel `channel`
    int channel;
    int expected;
};

TEST_F(ChannelPanel, EveryEditStoresItsFieldAndSendsItsLine)
{
    // The rows share one form and run in order: the enable box has to be switched off before
    // switching it on is a change that signals. Out-of-range entries are held at the limit in both
    // cache and line, so 1.0 V becomes 3.30 and 250000 becomes 100000. Amplitudes are compared in
    // hundredths of a volt, and the 3.3 row adds 0.5 before truncating because 3.3 has no exact
    // binary form.
    const Edit edits[] = {
        {"enable off on E",
         [](TMainForm &f, ChannelPanel &) { f.ChEnablebox[5]->setChecked(false); }, ":PULS5:STAT 0",
         [](const TChannelState &s) { return s.EnableState; }, 5, 0},
        {"enable on again",
         [](TMainForm &f, ChannelPanel &) { f.ChEnablebox[5]->setChecked(true); }, ":PULS5:STAT 1",
         [](const TChannelState &s) { return s.EnableState; }, 5, 1},
        {"amplitude 4.5 V",
         [](TMainForm &f, ChannelPanel &) { f.ChAmplitudeAdj[1]->setValue(4.5); },
         ":PULS1:OUTP:AMPL 4.50", [](const TChannelState &s) { return int(s.Amplitude * 100); }, 1,
         450},
        {"amplitude at its minimum",
         [](TMainForm &f, ChannelPanel &) { f.ChAmplitudeAdj[2]->setValue(1.0); },
         ":PULS2:OUTP:AMPL 3.30",
         [](const TChannelState &s) { return int(s.Amplitude * 100 + 0.5); }, 2, 330},
        {"mode burst", [](TMainForm &f, ChannelPanel &p) { p.pick(f.ChModeSel[3], 2); },
         ":PULS3:CMOD BURS", [](const TChannelState &s) { return s.Mode; }, 3, 2},
        {"mode duty cycle",
         [](TMainForm &f, ChannelPanel &p) { p.pick(f.ChModeSel[1], "Duty Cycle"); },
         ":PULS1:CMOD DCYC", [](const TChannelState &s) { return s.Mode; }, 1, 3},
        {"burst count", [](TMainForm &f, ChannelPanel &) { f.ChBurstAdj[1]->setValue(25); },
         ":PULS1:BCO 25", [](const TChannelState &s) { return s.BurstCount; }, 1, 25},
        {"wait count held at 100000 on D",
         [](TMainForm &f, ChannelPanel &) { f.ChWaitCountAdj[4]->setValue(250000); },
         ":PULS4:WCO 100000", [](const TChannelState &s) { return s.WaitCount; }, 4, 100000},
        {"wait count zero", [](TMainForm &f, ChannelPanel &) { f.ChWaitCountAdj[1]->setValue(0); },
         ":PULS1:WCO 0", [](const TChannelState &s) { return s.WaitCount; }, 1, 0},
        {"polarity inverted", [](TMainForm &f, ChannelPanel &p) { p.pick(f.ChPolaritySel[2], 1); },
         ":PULS2:POL NORM", [](const TChannelState &s) { return s.Polarity; }, 2, 1},
        {"polarity normal", [](TMainForm &f, ChannelPanel &p) { p.pick(f.ChPolaritySel[2], 0); },
         ":PULS2:POL INV", [](const TChannelState &s) { return s.Polarity; }, 2, 0},
        {"duty on", [](TMainForm &f, ChannelPanel &) { f.ChDutyOnAdj[2]->setValue(7); },
         ":PULS2:PCO 7", [](const TChannelState &s) { return s.DutyOnCount; }, 2, 7},
        {"duty off", [](TMainForm &f, ChannelPanel &) { f.ChDutyOffAdj[6]->setValue(999); },
         ":PULS6:OCO 999", [](const TChannelState &s) { return s.DutyOffCount; }, 6, 999},
        {"gate active high", [](TMainForm &f, ChannelPanel &p) { p.pick(f.ChGateModeSel[6], 2); },
         ":PULS6:CGAT HIGH", [](const TChannelState &s) { return s.GateMode; }, 6, 2},
        {"gate active low", [](TMainForm &f, ChannelPanel &p) { p.pick(f.ChGateModeSel[6], 1); },
         ":PULS6:CGAT LOW", [](const TChannelState &s) { return s.GateMode; }, 6, 1},
        {"mux A and C on D",
         [](TMainForm &f, ChannelPanel &p) {
             // Item i contributes bit i, so A and C give 1 + 4 = 5.
             p.mark(f.MuxSelect[4], {0, 2});
         },
         ":PULS4:MUX 5", [](const TChannelState &s) { return s.MuxMask; }, 4, 5},
        {"mux A, C and F",
         [](TMainForm &f, ChannelPanel &p) {
             // 1 + 4 + 32 = 37, F being item 5.
             p.mark(f.MuxSelect[1], {0, 2, 5});
         },
         ":PULS1:MUX 37", [](const TChannelState &s) { return s.MuxMask; }, 1, 37},
        {"mux all six",
         [](TMainForm &f, ChannelPanel &p) {
             p.mark(f.MuxSelect[1], {0, 1, 2, 3, 4, 5});
         },
         ":PULS1:MUX 63", [](const TChannelState &s) { return s.MuxMask; }, 1, 63},
        {"mux none", [](TMainForm &f, ChannelPanel &p) { p.mark(f.MuxSelect[1], {}); },
         ":PULS1:MUX 0", [](const TChannelState &s) { return s.MuxMask; }, 1, 0},
    };
    for (const Edit &e : edits) {
        e.edit(*form, *this);
        // Compares the whole list, so an edit that sends nothing, or sends its line twice, fails
        // as well as one with the wrong text.
        EXPECT_EQ(sent(), QStringList{QString::fromLatin1(e.line)}) << e.what;
        EXPECT_EQ(e.field(ChannelStates[e.channel]), e.expected) << e.what;
    }
}

TEST_F(ChannelPanel, CountsTypedDigitByDigitSendEveryValueShown)
{
    TPlusSpinEdit *burst = form->ChBurstAdj[3]; // 1 as designed
    // Exponent 1 selects the tens place. Each digit replaces the one at the selected place and the
    // selection moves one place down: 01 becomes 21, then 25.
    burst->SetIncExponent(1);
    burst->EnterDigit(QChar(u'2')); // 21
    burst->EnterDigit(QChar(u'5')); // 25
    // The intermediate 21 is expected too: each digit is an edit of its own, not held back until
    // typing ends.
    EXPECT_EQ(sent(), (QStringList{":PULS3:BCO 21", ":PULS3:BCO 25"}));
}

TEST_F(ChannelPanel, ListTextThatNamesNoItemSendsNothing)
{
    // "Bur" begins "Burst" and "Ch" begins the channel captions, so this also shows that a partial
    // text is not completed to the nearest item.
    form->ChModeSel[2]->setTextWithoutItem("Bur");
    emit form->ChModeSel[2]->OnChange(form->ChModeSel[2]);
    form->ChSyncSourceSel[2]->setTextWithoutItem("Ch");
    emit form->ChSyncSourceSel[2]->OnChange(form->ChSyncSourceSel[2]);
    EXPECT_TRUE(sent().isEmpty());
    // The sync list must not answer unmatched text with a refusal either.
    EXPECT_TRUE(platform.messages.isEmpty());
}

// One pick in a sync list. Exactly one of message and line is set, and a null message selects the
// accepted branch of the test.
struct SyncCase {
    const char *what;
    // With 0, the demo rows, a longer loop is accepted and "Ch G" can be chosen, while syncing to
    // itself or to a direct partner is still refused.
    int channelCount;
    std::vector<std::pair<int, int>> follows; // channel, source
    int channel;
    const char *choice;
    const char *message; // refused with this, or nullptr
    const char *line;    // accepted with this, or nullptr
};

TEST_F(ChannelPanel, SyncSourceChecks)
{
    // A refusal comes from following the sources onward from the choice. With 2 on 1 and 3 on 2, A
    // choosing C gives 1, 3, 2, 1 and is circular; D choosing C gives 4, 3, 2, 1, T0 and never
    // returns to 4, so it is accepted.
    const SyncCase cases[] = {
        {"two channels",
         6,
         {{2, 1}},
         1,
         "Ch B",
         "Error. You cannot sync two channels to each other.",
         nullptr},
        {"circular", 6, {{2, 1}, {3, 2}}, 1, "Ch C", "Error. Circular sync reference.", nullptr},
        {"longer loop",
         6,
         {{2, 1}, {3, 2}, {4, 3}},
         1,
         "Ch D",
         "Error. Circular sync reference.",
         nullptr},
        {"T0 always", 6, {{2, 4}, {3, 2}}, 4, "T0", nullptr, ":PULS4:SYNC T0"},
        {"D follows A", 6, {}, 4, "Ch A", nullptr, ":PULS4:SYNC CHA"},
        {"chain to T0 without n", 6, {{2, 1}, {3, 2}}, 4, "Ch C", nullptr, ":PULS4:SYNC CHC"},
        {"demo: itself", 0, {}, 3, "Ch C", "Error. Channel cannot sync to itself.", nullptr},
        {"demo: two channels",
         0,
         {{5, 6}},
         6,
         "Ch E",
         "Error. You cannot sync two channels to each other.",
         nullptr},
        {"demo: no walk", 0, {{2, 1}, {3, 2}}, 1, "Ch C", nullptr, ":PULS1:SYNC CHC"},
        {"demo: channel G", 0, {}, 1, "Ch G", nullptr, ":PULS1:SYNC CHG"},
    };
    for (const SyncCase &c : cases) {
        // Sources left by the previous row would add links to this row's chain.
        ChannelStates = TChannelStates{};
        ChannelCount = c.channelCount;
        for (auto [n, source] : c.follows)
            ChannelStates[n].SyncSource = source;
        TSelectionList *list = form->ChSyncSourceSel[c.channel];
        // Starts at T0 to agree with the cleared cache, where source 0 is T0; a refusal is
        // expected to come back to it.
        list->setCurrentIndex(0);
        platform.messages.clear();
        platform.shown.clear();

        pick(list, QString::fromLatin1(c.choice));
        const QStringList lines = sent();
        if (c.message) {
            EXPECT_EQ(platform.messages, QStringList{QString::fromLatin1(c.message)}) << c.what;
            // An assertion that ends the test, since the next line indexes the first entry.
            ASSERT_EQ(platform.shown.size(), 1) << c.what;
            EXPECT_EQ(platform.shown[0].buttons, QList<MsgButton>{MsgButton::Ok}) << c.what;
            EXPECT_TRUE(lines.isEmpty()) << c.what;
            // A refusal has to undo the list's selection as well as leave the cached source alone,
            // or the page would show a source that was never sent.
            EXPECT_EQ(list->currentText(), "T0") << c.what;
            EXPECT_EQ(ChannelStates[c.channel].SyncSource, 0) << c.what;
        } else {
            EXPECT_TRUE(platform.messages.isEmpty()) << c.what;
            EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.line)}) << c.what;
            EXPECT_EQ(list->currentText(), QString::fromLatin1(c.choice)) << c.what;
            // Checks that the stored number names the picked caption, for example 7 for "Ch G".
            EXPECT_EQ(GetChSyncName(ChannelStates[c.channel].SyncSource), list->currentText())
                << c.what;
        }
    }
}

TEST_F(ChannelPanel, RefusedSyncReturnsToTheAcceptedSourceInATrimmedList)
{
    ChannelCount = 6;
    TSelectionList *list = form->ChSyncSourceSel[3];
    list->clear();
    list->addItems({"T0", "Ch A", "Ch B", "Ch D", "Ch E", "Ch F"});
    // Source 4 is "Ch D", at index 3 here. Using the number as an index would select "Ch E", the
    // very choice being refused.
    ChannelStates[3].SyncSource = 4;
    // E already follows C, so C choosing E makes the pair that is refused.
    ChannelStates[5].SyncSource = 3;
    list->setCurrentIndex(3);
    pick(list, "Ch E");
    EXPECT_EQ(platform.messages, QStringList{"Error. You cannot sync two channels to each other."});
    EXPECT_EQ(list->currentIndex(), 3);
    EXPECT_EQ(list->currentText(), "Ch D");
    EXPECT_TRUE(sent().isEmpty());
}

// Enabled of the burst group and editor, and of both duty-cycle groups and editors.
struct ModeGroups {
    int mode;
    bool burst;
    bool duty;
};

TEST_F(ChannelPanel, ModeEnablesTheCountGroupsItUses)
{
    // Order matters: the rows for 7 and -1 come after a burst row, so "unchanged" shows as burst
    // still enabled.
    const ModeGroups table[] = {
        {2, true, false},  {0, false, false}, {3, false, true}, {1, false, false},
        {2, true, false},  {7, true, false}, // an unknown mode leaves them as they are
        {-1, true, false},
    };
    const int n = 3;
    for (const ModeGroups &row : table) {
        // Only the cached mode is set and the list is left alone, so ChModesEnable must take the
        // mode from ChannelStates.
        ChannelStates[n].Mode = row.mode;
        form->ChModesEnable(n);
        EXPECT_EQ(form->ChBurstCountGrp[n]->isEnabled(), row.burst) << row.mode;
        EXPECT_EQ(form->ChBurstAdj[n]->isEnabled(), row.burst) << row.mode;
        for (QGroupBox *g : {form->ChDutyOnGrp[n], form->ChDutyOffGrp[n]})
            EXPECT_EQ(g->isEnabled(), row.duty) << row.mode;
        for (TPlusSpinEdit *e : {form->ChDutyOnAdj[n], form->ChDutyOffAdj[n]})
            EXPECT_EQ(e->isEnabled(), row.duty) << row.mode;
    }
    // Nothing else on the page follows the mode, nor any other channel.
    EXPECT_TRUE(form->ChDelayAdj[n]->isEnabled());
    EXPECT_TRUE(form->ChWaitCountAdj[n]->isEnabled());
    EXPECT_TRUE(form->ChBurstAdj[2]->isEnabled());
}

TEST_F(ChannelPanel, PickingAModeSwitchesItsGroups)
{
    pick(form->ChModeSel[3], "Burst");
    EXPECT_TRUE(form->ChBurstAdj[3]->isEnabled());
    EXPECT_FALSE(form->ChDutyOnAdj[3]->isEnabled());
    EXPECT_FALSE(form->ChDutyOffGrp[3]->isEnabled());
    // Follows Burst on purpose: the burst controls must be switched off again, not just left off.
    pick(form->ChModeSel[3], "Single Shot");
    EXPECT_FALSE(form->ChBurstCountGrp[3]->isEnabled());
    EXPECT_FALSE(form->ChBurstAdj[3]->isEnabled());
    EXPECT_FALSE(form->ChDutyOnGrp[3]->isEnabled());
    EXPECT_EQ(sent(), (QStringList{":PULS3:CMOD BURS", ":PULS3:CMOD SING"}));
}

TEST_F(ChannelPanel, SuppressedCommandsAreStoredButNotSent)
{
    SuppressCommands = true;
    form->ChBurstAdj[2]->setValue(40);
    pick(form->ChPolaritySel[2], 1);
    // Lifted before sent() ticks, so a command that was merely held back, not dropped, would show
    // up in the check.
    SuppressCommands = false;
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(ChannelStates[2].BurstCount, 40);
    EXPECT_EQ(ChannelStates[2].Polarity, 1);
}

} // namespace
