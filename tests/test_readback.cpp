#include "panelfixture.h"

#include "link/Communication.h"
#include "panel/AutoSizeLabel.h"
#include "panel/CheckListBox.h"
#include "panel/ReadMark.h"
#include "panel/SelectionList.h"
#include "persistence/SettingsImage.h"
#include "protocol/CommandSet.h"
#include "ptyfixture.h"
#include "readbackqueries.h"
#include "simulator/SimInstrument.h"
#include "tools/TimingDiagramModel.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{

QStringList items(const TSelectionList &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    return texts;
}

class ReadBack : public PanelFixture
{
protected:
    // Settings sent straight to the instrument before a read-back.
    void setOnInstrument(const QStringList &lines)
    {
        for (const QString &line : lines)
            ASSERT_EQ(SendCommand(line.toLatin1()), "ok") << line.toStdString();
        clearWire();
    }
};

TEST_F(ReadBack, AsksTheNinetyNineQueriesInOrderAndImagesEachAnswer)
{
    setOnInstrument({":PULS0:PER 0.000001000", ":PULS2:DEL 0.001000000", ":PULS3:SYNC CHD",
                     ":PULS4:MUX 37", ":PULS0:BCO 4000000000", ":PULS0:EXT:MOD TRIG"});
    form->Initialize();

    const QStringList queries = readBackQueries();
    ASSERT_EQ(queries.size(), 99);
    EXPECT_EQ(newWireLines(), queries);

    const QStringList &image = form->settingsImage();
    ASSERT_EQ(image.size(), kSettingsImageLines);
    EXPECT_TRUE(image[0].startsWith("// "));
    const QString caption = "Vostrel Model K40  Serial Number: 40123 ComPort: 5";
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(image.mid(1, 4),
              (QStringList{"// " + caption, "// Serial Number: 40123", "// Firmwar Version: 2.1.0",
                           "// FPGA Version: 1.3.2"}));
    // Each setting line is its query's header, a blank and the value.
    for (int i = 1; i < queries.size(); ++i) {
        const QString line = image[kSettingsImageHeaderLines + i - 1];
        EXPECT_TRUE(line.startsWith(queries[i].chopped(1) + ' ')) << line.toStdString();
        EXPECT_FALSE(isSettingsCommentLine(line));
    }
    for (const char *line :
         {":PULS0:RES 4", ":PULS0:EXTP:STAT 0", ":PULS0:PER 1E-6", ":PULS0:BCO 4000000000",
          ":PULS0:EXT:MODE TRIG", ":PULS2:DEL 0.001", ":PULS3:SYNC CHD", ":PULS4:MUX 37"})
        EXPECT_TRUE(image.contains(line)) << line;

    // Controls and caches hold what was read.
    EXPECT_DOUBLE_EQ(form->PeriodAdj->value(), 1e-6);
    EXPECT_DOUBLE_EQ(form->SystemPeriod, 1e-6);
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[2]->value(), 0.001);
    EXPECT_DOUBLE_EQ(ChannelStates[2].Delay, 0.001);
    EXPECT_EQ(form->SystemBurstCount, 4000000000u);
    EXPECT_EQ(form->ExtTriggerMode, 1);
    EXPECT_EQ(form->ExtModeSel->currentText(), "Triggered");
    EXPECT_EQ(ChannelStates[3].SyncSource, 4);
    EXPECT_EQ(form->ChSyncSourceSel[3]->currentText(), "Ch D");
    EXPECT_EQ(ChannelStates[4].MuxMask, 37);
    EXPECT_TRUE(form->MuxSelect[4]->isChecked(0));
    EXPECT_FALSE(form->MuxSelect[4]->isChecked(1));
    EXPECT_TRUE(form->MuxSelect[4]->isChecked(2));
    EXPECT_TRUE(form->MuxSelect[4]->isChecked(5));
    EXPECT_EQ(ChannelCount, 6);
    EXPECT_EQ(form->ResolutionSel->currentText(), "4ns");
    EXPECT_DOUBLE_EQ(form->PeriodAdj->minValue(), 5.2e-8);

    // Afterwards the panel sends again and polls.
    EXPECT_FALSE(SuppressCommands);
    EXPECT_EQ(form->CommandCount(), 0);
    EXPECT_TRUE(form->StatusTimer->isActive());
    EXPECT_EQ(form->ChPageControl->currentIndex(), 0);
    EXPECT_EQ(form->SystemPageControl->currentIndex(), 0);
    EXPECT_EQ(form->SoftwareVersion, platform.version);
}

// An instrument slow to answer: the read-back takes seconds.
class ReadBackSlow : public ReadBack
{
protected:
    QStringList simulatorArguments() const override { return {"--delay-ms", "25"}; }
};

// Between exchanges the window is drawn and the status line counts the
// queries; no event is served meanwhile, so no input reaches the panel.
TEST_F(ReadBackSlow, StatusLineCountsTheQueriesAndTheWindowIsDrawnBetweenThem)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Watcher : QObject {
        QStringList painted;
        bool served = false;
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted << static_cast<QLabel *>(watched)->text();
            return false;
        }
        bool event(QEvent *e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            served = true;
            return true;
        }
    } watcher;
    form->LinkStatusLabel->installEventFilter(&watcher);
    QCoreApplication::postEvent(&watcher, new QEvent(QEvent::User));
    form->Initialize();
    EXPECT_FALSE(watcher.served) << "an event posted before it waits until it ends";
    form->LinkStatusLabel->removeEventFilter(&watcher);

    QList<int> counts;
    static const QRegularExpression progress(QStringLiteral("^Reading back: (\\d+) of 99$"));
    for (const QString &text : std::as_const(watcher.painted))
        if (const auto m = progress.match(text); m.hasMatch())
            counts << m.captured(1).toInt();
    ASSERT_GE(counts.size(), 3) << watcher.painted.join(" | ").toStdString();
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GE(counts.front(), 2);
    EXPECT_LE(counts.back(), 99);
    EXPECT_FALSE(form->LinkStatusLabel->text().startsWith("Reading back"))
        << "the link's state comes back once it is done";
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher.served);
}

TEST_F(ReadBack, SecondReadBackLeavesSyncListsAndExternalModesAlone)
{
    const QStringList designed = items(*form->ChSyncSourceSel[3]);
    EXPECT_EQ(designed.size(), 9);
    form->Initialize();
    const QStringList trimmed{"T0", "Ch A", "Ch B", "Ch D", "Ch E", "Ch F"};
    EXPECT_EQ(items(*form->ChSyncSourceSel[3]), trimmed);
    EXPECT_EQ(items(*form->ChSyncSourceSel[1]),
              (QStringList{"T0", "Ch B", "Ch C", "Ch D", "Ch E", "Ch F"}));
    const QStringList extModes{"Disabled", "Triggered", "Gated", "ReArm"};
    EXPECT_EQ(items(*form->ExtModeSel), extModes);

    form->Up1Click(form->Up1);
    EXPECT_EQ(items(*form->ChSyncSourceSel[3]), trimmed);
    EXPECT_EQ(items(*form->ExtModeSel), extModes);
    EXPECT_EQ(form->settingsImage().size(), kSettingsImageLines);
    EXPECT_EQ(newWireLines(), readBackQueries() + readBackQueries());
}

// With the external input disabled the period counter cannot run: the
// read-back switches it off, and the lines that say so reach the instrument.
TEST_F(ReadBack, EnablingAfterTheReadBackSendsWhatItRaises)
{
    setOnInstrument({":PULS0:EXT:MOD DIS", ":PULS0:EXTP:STAT ON"});
    form->Initialize();
    EXPECT_EQ(form->settingsImage()[6], ":PULS0:EXTP:STAT 1");
    tick();
    const QStringList sent = newWireLines().mid(99);
    EXPECT_FALSE(sent.isEmpty());
    for (const QString &line : sent)
        EXPECT_EQ(line, ":PULS0:EXTP:STAT OFF");
    EXPECT_EQ(form->PeriodCounterEnabled, 0);
    EXPECT_FALSE(form->PeriodCounterEn->isChecked());
}

class ReadBackFiveNs : public ReadBack
{
protected:
    QStringList simulatorArguments() const override { return {"--resolution", "5"}; }
};

TEST_F(ReadBackFiveNs, ResolutionFiveSelectsFiveNsAndItsPeriodMinimum)
{
    setOnInstrument({":PULS0:PER 0.000000250"});
    form->Initialize();
    EXPECT_DOUBLE_EQ(form->PeriodAdj->value(), 2.5e-7);
    EXPECT_TRUE(form->settingsImage().contains(":PULS0:PER 2.5E-7"));
    EXPECT_EQ(form->ResolutionSel->currentText(), "5ns");
    EXPECT_DOUBLE_EQ(form->ResolutionStep, 5e-9);
    EXPECT_DOUBLE_EQ(form->PeriodAdj->minValue(), 5e-8);
    EXPECT_EQ(form->settingsImage()[5], ":PULS0:RES 5");
}

// An instrument on a pseudo-terminal whose replies the test can replace:
// the simulator's instrument answers, except for the headers in `overrides`.
class ScriptedInstrument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scope = std::make_unique<ScriptedPlatformScope>(platform);
        resetIdentity();
        ResetCommunication();
        ChannelCount = 0;
        ChannelStates = TChannelStates{};
        ASSERT_TRUE(peer.isOpen());
        ASSERT_TRUE(ports.link(5, peer));
        form = std::make_unique<TMainForm>(TStartup::WindowOnly);
        TZRComPort &port = *form->ComPort;
        port.setShowErrors(false);
        port.setEndOfResponse(QByteArray("\r"));
        port.setResponseTime(2000);
        port.setPort(5);
        ASSERT_TRUE(port.Open());
    }
    void TearDown() override
    {
        responder.reset();
        form.reset();
        ResetCommunication();
        resetIdentity();
    }
    void answer(std::function<QByteArray(const QByteArray &)> replies)
    {
        responder = std::make_unique<PtyResponder>(peer, std::move(replies));
    }
    void answerAsInstrument()
    {
        answer([this](const QByteArray &line) {
            std::lock_guard lock(mutex);
            const QByteArray text = line.trimmed();
            if (overrides.contains(text))
                return overrides.value(text) + '\r';
            return instrument.respond(text);
        });
    }
    void override(const QByteArray &query, const QByteArray &reply)
    {
        std::lock_guard lock(mutex);
        overrides.insert(query, reply);
    }

    PortDir ports;
    PtyPeer peer;
    ScriptedPlatform platform;
    std::unique_ptr<ScriptedPlatformScope> scope;
    std::unique_ptr<TMainForm> form;
    std::mutex mutex;
    sim::SimInstrument instrument;
    QMap<QByteArray, QByteArray> overrides;
    std::unique_ptr<PtyResponder> responder;
};

// A word the table does not know is not read, as a number that is none: the
// list keeps what it showed under the hatching, the image has no line for
// it and the read-back is not complete.
TEST_F(ScriptedInstrument, UnknownWordsAreNotReadAndLeaveNoImageLine)
{
    instrument.handleLine(":PULS2:CMOD BURS");
    instrument.handleLine(":PULS0:MOD DCYC");
    answerAsInstrument();
    form->Initialize();
    ASSERT_EQ(form->ChModeSel[2]->currentIndex(), 2);
    ASSERT_EQ(form->SystemMode, 3);
    ASSERT_TRUE(form->linkState().lastReadBackComplete());

    override(":PULS2:CMOD?", "WOBBLE");
    override(":PULS0:MOD?", "norm");
    override(":PULS5:SYNC?", "CH Z");
    form->Initialize();
    EXPECT_EQ(form->ChModeSel[2]->currentIndex(), 2);
    EXPECT_EQ(ChannelStates[2].Mode, 2);
    EXPECT_EQ(form->SystemModeSel->currentIndex(), 3);
    EXPECT_EQ(form->SystemMode, 3);
    EXPECT_EQ(ChannelStates[5].SyncSource, 0);
    for (QWidget *unread : std::initializer_list<QWidget *>{
             form->ChModeSel[2], form->SystemModeSel, form->ChSyncSourceSel[5]}) {
        ASSERT_TRUE(form->readMark(unread)) << unread->objectName().toStdString();
        EXPECT_TRUE(form->readMark(unread)->marked()) << unread->objectName().toStdString();
    }
    EXPECT_EQ(form->linkState().lastReadBack(), ReadBackEnd::Incomplete);
    EXPECT_EQ(form->linkState().lastReadBackFailed(), 3);
    const QStringList &image = form->settingsImage();
    EXPECT_EQ(image.size(), kSettingsImageLines - 3);
    EXPECT_TRUE(image.filter(":PULS2:CMOD").isEmpty());
    EXPECT_TRUE(image.filter(":PULS0:MOD ").isEmpty());
    EXPECT_TRUE(image.filter(":PULS5:SYNC").isEmpty());
    EXPECT_EQ(form->timingSettings().unknown, (std::array<bool, 6>{true, true, true, true, true, true}))
        << "the system's mode is drawn in every channel";

    // Read again as the instrument says it: plain.
    override(":PULS2:CMOD?", "BURS");
    override(":PULS0:MOD?", "DCYC");
    override(":PULS5:SYNC?", "T0");
    form->Initialize();
    EXPECT_FALSE(form->readMark(form->ChModeSel[2])->marked());
    EXPECT_TRUE(form->linkState().lastReadBackComplete());
    EXPECT_EQ(form->settingsImage().size(), kSettingsImageLines);
}

TEST_F(ScriptedInstrument, SilentInstrumentIsNotReadAndNothingIsInventedOrSaved)
{
    // Nobody answers the identification: the read-back stops there.
    form->ComPort->setResponseTime(5);
    form->ExtModeSel->setCurrentIndex(2);
    form->SynchEnable->setChecked(false);
    const double amplitude = form->ChAmplitudeAdj[1]->value();
    const QString caption = form->windowTitle();
    form->Initialize();

    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_TRUE(form->settingsImage().isEmpty());
    EXPECT_EQ(form->ExtModeSel->currentIndex(), 2);
    EXPECT_FALSE(form->SynchEnable->isChecked());
    EXPECT_TRUE(form->ChEnablebox[1]->isChecked());
    EXPECT_EQ(form->ChAmplitudeAdj[1]->value(), amplitude);
    EXPECT_FALSE(SuppressCommands);
    const QString noAnswer = "No answer from COM5 (" + peer.slavePath() +
                             "). Check the cable and that the instrument is on.";
    EXPECT_EQ(platform.messages, QStringList{noAnswer});
    EXPECT_EQ(form->linkState().condition(), LinkCondition::NotAnswering);
    EXPECT_TRUE(form->LinkStatusLabel->text().contains("not answering since"));
    EXPECT_TRUE(form->StatusTimer->isActive()); // it probes for the instrument

    // Save reads back again (one probe, no answer) and then writes nothing.
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.txt");
    platform.saveNames = {file};
    form->SaveSettingsToFile1Click(form->SaveSettingsToFile1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(platform.messages.value(platform.messages.size() - 1),
              "Settings not saved: the instrument did not answer. No file was written.");
}

// A count the instrument holds beyond what its editor shows is written over the
// editor as the instrument holds it; the cache, and with it the diagram and
// the settings sent back, keep the instrument's value.
TEST_F(ScriptedInstrument, ValueBeyondTheEditorIsShownAsTheInstrumentHoldsIt)
{
    override(":PULS0:PCO?", "4294967295");
    answerAsInstrument();
    form->Initialize();
    EXPECT_EQ(form->SysDutyOnAdj->value(), 4000000000.0);
    EXPECT_EQ(form->SystemDutyOnCount, 4294967295u);
    EXPECT_EQ(form->timingSettings().systemDutyOnCount, 4294967295u);
    ASSERT_TRUE(form->readMark(form->SysDutyOnAdj));
    EXPECT_EQ(form->readMark(form->SysDutyOnAdj)->shownText(), "4,294,967,295");
    EXPECT_TRUE(form->panelSettingsLines().contains(":PULS0:PCO 4294967295"));
    EXPECT_TRUE(form->linkState().lastReadBackComplete());
}

// An instrument that misses one reply in the middle of a read-back: the rest
// is not trusted (a late reply would pair with the wrong question), the
// controls not read keep what they showed, Save keeps the old file, and the
// next poll finds the instrument again and reads everything back.
TEST_F(ScriptedInstrument, LostReplyLeavesTheRestAsItWasUntilTheInstrumentIsReadAgain)
{
    std::atomic<int> misses{2};
    answer([&](const QByteArray &line) {
        const QByteArray text = line.trimmed();
        if (text == ":PULS3:WIDT?" && misses.fetch_sub(1) > 0)
            return QByteArray();
        std::lock_guard lock(mutex);
        return instrument.respond(text);
    });
    form->ComPort->setResponseTime(100);
    form->ChWidthAdj[4]->setValue(4e-6);
    form->ChModeSel[5]->setCurrentIndex(2);
    form->Initialize();

    // Channels 1, 2 and the delay of channel 3 were read; the rest was not.
    EXPECT_EQ(form->ChWidthAdj[4]->value(), 4e-6);
    EXPECT_EQ(form->ChModeSel[5]->currentIndex(), 2);
    EXPECT_EQ(form->linkState().lastReadBack(), ReadBackEnd::Incomplete);
    // 1 + 20 + 13 + 13 + 2 answered of 99.
    EXPECT_EQ(form->linkState().lastReadBackFailed(), 99 - 49);
    EXPECT_TRUE(platform.messages.isEmpty());
    // What was not read is hatched and says so; the diagram draws it unknown.
    for (QWidget *unread : std::initializer_list<QWidget *>{form->ChWidthAdj[3], form->ChModeSel[5],
                                                            form->MuxSelect[6]}) {
        ASSERT_TRUE(form->readMark(unread)) << unread->objectName().toStdString();
        EXPECT_TRUE(form->readMark(unread)->marked());
        EXPECT_TRUE(unread->toolTip().startsWith("Not read:"));
    }
    EXPECT_FALSE(form->readMark(form->ChDelayAdj[3]));
    EXPECT_FALSE(form->editPending(form->ChWidthAdj[4])); // hatched, not "not sent"
    const TimingSettings drawn = form->timingSettings();
    EXPECT_EQ(drawn.unknown, (std::array<bool, 6>{false, false, true, true, true, true}));

    QTemporaryDir dir;
    const QString file = dir.filePath("settings.txt");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("// an earlier file\r\n:PULS1:STAT 1\r\n");
    }
    platform.saveNames = {file};
    QTest::qWait(150); // the lost reply had its response time: Save probes again
    form->SaveSettingsToFile1Click(form->SaveSettingsToFile1);
    // Save's own read-back lost the same reply again.
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "// an earlier file\r\n:PULS1:STAT 1\r\n");
    EXPECT_TRUE(
        platform.messages.value(platform.messages.size() - 1).startsWith("Settings not saved"));

    // The poll probes once the lost reply had its response time; the
    // instrument answers and is read back in full.
    QTest::qWait(150);
    const int before = responder->lines().size();
    form->StatusTimerTimer();
    const QList<QByteArray> heard = responder->lines().mid(before);
    ASSERT_EQ(heard.size(), 1 + 99);
    EXPECT_EQ(heard.value(0).trimmed(), "*IDN?");
    EXPECT_EQ(form->linkState().condition(), LinkCondition::Connected);
    EXPECT_TRUE(form->linkState().lastReadBackComplete());
    EXPECT_EQ(form->LinkStatusLabel->text().section(" — ", -2), "reconnected — settings read back");
    EXPECT_FALSE(form->readMark(form->ChWidthAdj[3])->marked());
    EXPECT_EQ(form->timingSettings().unknown, (std::array<bool, 6>{}));
    EXPECT_EQ(form->ChModeSel[5]->currentIndex(), 0);
}

// A run-state reply that comes after its query timed out is never taken as
// the answer to the fault query: no fault is shown that the instrument did
// not report.
TEST_F(ScriptedInstrument, LateReplyIsNotTakenAsTheNextAnswer)
{
    std::atomic<bool> late{false};
    answerAsInstrument();
    form->ComPort->setResponseTime(100);
    form->Initialize();
    ASSERT_TRUE(form->linkState().lastReadBackComplete());
    ASSERT_GE(FirmwareMajor, 2);

    responder.reset();
    answer([&](const QByteArray &line) {
        const QByteArray text = line.trimmed();
        if (text == ":PULS0:STAT?" && !late.exchange(true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(130));
            return QByteArray("1\r");
        }
        std::lock_guard lock(mutex);
        return instrument.respond(text);
    });
    form->StatusTimerTimer();
    EXPECT_EQ(form->FaultCode, 0);
    EXPECT_TRUE(form->ErrorLabel->isHidden());
    EXPECT_EQ(form->linkState().condition(), LinkCondition::NotAnswering);

    // The next ticks drain the late reply, probe and read back (a probe may
    // meet the late reply itself when it comes only then), then poll again.
    for (int tick = 0; tick < 8 && form->linkState().condition() != LinkCondition::Connected;
         ++tick) {
        QTest::qWait(150); // the late reply comes; a settling check runs
        if (form->linkState().condition() != LinkCondition::Connected)
            form->StatusTimerTimer();
    }
    form->StatusTimerTimer();
    EXPECT_EQ(form->FaultCode, 0);
    EXPECT_TRUE(form->ErrorLabel->isHidden());
    EXPECT_EQ(form->linkState().condition(), LinkCondition::Connected);
    const QList<QByteArray> heard = responder->lines();
    ASSERT_GE(heard.size(), 2);
    EXPECT_EQ(heard.value(1).trimmed(), "*IDN?"); // the probe comes first
    EXPECT_TRUE(heard.last().trimmed() == "*ERS?");
}

} // namespace
