// The front panel beside an instrument that misbehaves, goes away in the
// middle of a read-back or a settings-file restore, and comes back: the
// program never crashes, stays responsive, does not spin the CPU, puts on the
// wire only the lines it was asked for, and gets everything back on Refresh.

#include "panelfixture.h"
#include "ptyfixture.h"
#include "readbackqueries.h"
#include "residentsize.h"

#include "panel/AutoSizeLabel.h"
#include "persistence/SettingsFile.h"
#include "protocol/CommandSet.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

// Readable failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

QStringList withoutPolls(QStringList lines)
{
    lines.removeAll(":PULS0:STAT?");
    lines.removeAll("*ERS?");
    return lines;
}

} // namespace

class PanelFault : public PanelFixture
{
protected:
    /// Starts the simulator again with other options (the instrument was
    /// switched off, re-cabled and switched on).
    void restartSimulator(const QStringList &arguments)
    {
        sim.stop();
        ASSERT_TRUE(sim.start(portDir.path(), 5, arguments)) << sim.errorOutput().toStdString();
        seenLines = 0; // a new transcript
    }

    /// The image without its date line, which differs from run to run.
    QStringList imageBody() const { return form->settingsImage().mid(1); }

    /// Largest gap between the ticks of a 10 ms timer while events are served
    /// for the given time: how long the window could not react.
    qint64 longestStall(int forMs)
    {
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTick.restart()); });
        QEventLoop loop; // sleeps between events, as the program's own loop does
        QTimer::singleShot(forMs, &loop, &QEventLoop::quit);
        sinceTick.start();
        probe.start();
        loop.exec();
        return std::max(longest, sinceTick.elapsed());
    }
};

TEST_F(PanelFault, SilentInstrumentIsProbedWithoutFreezingTheWindow)
{
    restartSimulator({"--silent"});
    form->ComPort->setResponseTime(20); // the behaviour, not the full 2000 ms
    const double period = form->PeriodAdj->value();
    form->Initialize();

    // The identification gets no answer: nothing more is asked or changed.
    EXPECT_EQ(newWireLines(), QStringList{"*IDN?"});
    EXPECT_EQ(form->PeriodAdj->value(), period);
    EXPECT_FALSE(SuppressCommands);
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(platform.messages[0].startsWith("No answer from COM5 ("));

    // Edits are not sent to an instrument that does not answer.
    form->SystemStart();
    tick();
    EXPECT_TRUE(newWireLines().isEmpty());

    // With the timers running the poll only probes, at most once a second and
    // with a short wait, whatever the response time; the wait sleeps. A probe
    // left unanswered is given the response time before the next one.
    form->ComPort->setResponseTime(1000);
    ASSERT_TRUE(form->StatusTimer->isActive());
    const double cpuBefore = processCpuMs();
    const qint64 stall = longestStall(3500);
    const double cpu = processCpuMs() - cpuBefore;
    EXPECT_LT(stall, 100 + 250);
    EXPECT_LT(cpu, 350.0) << "CPU ms in 3.5 s";
    const QStringList probes = newWireLines();
    EXPECT_GE(probes.size(), 1);
    EXPECT_LE(probes.size(), 3);
    EXPECT_EQ(probes.count("*IDN?"), probes.size()) << probes.join(' ').toStdString();
    EXPECT_EQ(platform.messages.size(), 1);
}

TEST_F(PanelFault, IdlePanelDoesNotSpinTheCpu)
{
    form->Initialize();
    ASSERT_TRUE(form->StatusTimer->isActive());
    form->TaskTimer->start();
    clearWire();
    const double cpuBefore = processCpuMs();
    const qint64 stall = longestStall(3000);
    const double cpu = processCpuMs() - cpuBefore;
    // Generous: the goal is 1 % of a core, measured by the benchmark.
    EXPECT_LT(cpu, 300.0) << "CPU ms in 3 s";
    EXPECT_LT(stall, 250);
    const QStringList polls = newWireLines();
    EXPECT_GE(polls.size(), 2);
    for (const QString &line : polls)
        EXPECT_TRUE(line == ":PULS0:STAT?" || line == "*ERS?") << line.toStdString();
}

// The instrument switched off and unplugged while the panel polls, then
// plugged in again: no box, no spinning, and the poll finds it by itself.
TEST_F(PanelFault, UnpluggedWhilePollingAndPluggedInAgain)
{
    form->Initialize();
    ASSERT_TRUE(form->StatusTimer->isActive());
    sim.stop(); // the link disappears with it
    const double cpuBefore = processCpuMs();
    const qint64 stall = longestStall(2500);
    EXPECT_LT(processCpuMs() - cpuBefore, 250.0) << "CPU ms in 2.5 s";
    EXPECT_LT(stall, 250);
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join('|').toStdString();
    EXPECT_TRUE(form->LinkStatusLabel->text().endsWith("unplugged — waiting for the instrument"))
        << form->LinkStatusLabel->text().toStdString();

    // Plugged in again: read back in full before the poll asks anything.
    restartSimulator({});
    EXPECT_TRUE(waitFor([&] { return sim.transcriptLines().contains(":PULS0:STAT?"); }, 3000));
    EXPECT_EQ(sim.transcriptLines().mid(0, 99), readBackQueries());
    EXPECT_TRUE(form->LinkStatusLabel->text().endsWith("reconnected — settings read back"));
    form->Up1Click(form->Up1);
    EXPECT_TRUE(form->windowTitle().contains("Serial Number: 40123"));
    EXPECT_TRUE(platform.messages.isEmpty());
}

// An edit made the moment the instrument went away, before the panel noticed:
// the line never reached it, so its control says so until the reconnect
// read-back shows the instrument's value. Between the port opening again and
// that read-back the panel takes no edit.
TEST_F(PanelFault, EditLostAsTheLineDiesIsMarkedUntilTheReadBack)
{
    form->Initialize();
    const bool held = form->SynchEnable->isChecked();
    sim.stop();
    form->SynchEnable->click(); // pressed before the hang-up was seen
    tick();
    EXPECT_EQ(form->SynchEnable->isChecked(), !held);
    EXPECT_TRUE(form->SynchEnable->property("notRead").toBool());
    EXPECT_TRUE(form->SynchEnable->toolTip().startsWith("Not sent"));
    EXPECT_TRUE(form->panelLocked());
    EXPECT_TRUE(form->LinkLockLabel->text().contains("1 edit made as it went away was not sent"))
        << form->LinkLockLabel->text().toStdString();

    restartSimulator({});
    ASSERT_TRUE(form->ComPort->Open()); // the port opens again: the read-back is due
    EXPECT_TRUE(form->panelLocked());
    EXPECT_TRUE(waitFor([&] { return !form->panelLocked(); }));
    EXPECT_FALSE(form->SynchEnable->property("notRead").toBool());
    EXPECT_EQ(form->SynchEnable->isChecked(), held);
    EXPECT_FALSE(sim.transcriptLines().contains(":SYST:UPD:AUTO 0"));
    EXPECT_FALSE(sim.transcriptLines().contains(":SYST:UPD:AUTO 1"));
}

// A spin button held down as the line dies is let go by the lock: once the
// instrument is back and read, the still-held button sends nothing more.
TEST_F(PanelFault, SpinButtonHeldAsTheLineDiesSendsNothingAfterTheLock)
{
    form->Initialize();
    TPlusSpinEdit *editor = form->PeriodAdj;
    SpinButton *up = editor->upButton();
    sim.stop();
    platform.primaryDown = true; // a timing editor sends what the mouse changes
    QTest::mousePress(up, Qt::LeftButton, Qt::NoModifier, up->rect().center());
    EXPECT_TRUE(waitFor([&] { return form->panelLocked(); }));
    restartSimulator({});
    ASSERT_TRUE(form->ComPort->Open());
    EXPECT_TRUE(waitFor([&] { return !form->panelLocked(); }));
    QTest::qWait(800); // past the first repeat and a few more
    QTest::mouseRelease(up, Qt::LeftButton);
    platform.primaryDown = false;
    tick();
    for (const QString &line : sim.transcriptLines())
        EXPECT_FALSE(line.startsWith(":PULS0:PER ")) << line.toStdString();
}

// A recall the instrument may have taken just before it stopped answering:
// the slot's settings were never read, so every control says so until the
// read-back after the reconnect shows them.
TEST_F(PanelFault, RecallNotReadBackMarksEveryControlUntilTheReadBack)
{
    const QString fifo = portDir.filePath("control");
    restartSimulator({"--control", fifo});
    form->Initialize();
    ASSERT_TRUE(form->linkState().lastReadBackComplete());
    // A status poll that found the instrument silent while the test waits for
    // the dump would hold the link before the recall is asked (on a loaded
    // machine the wait spans a poll); the recall starts the poll again.
    form->StatusTimer->stop();
    const auto control = [&](const QByteArray &line) {
        QFile f(fifo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line + '\n');
    };
    // Taken in order: once the dump exists the instrument is silent.
    const QString dump = portDir.filePath("dump.json");
    control("silent on");
    control("dump " + QFile::encodeName(dump));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(dump); }));
    form->ComPort->setResponseTime(20);
    clearWire();

    form->RecallSlot = 3;
    form->ServeRecall();
    EXPECT_EQ(newWireLines().value(0), "*RCL 3");
    for (QWidget *control : {static_cast<QWidget *>(form->PeriodAdj),
                             static_cast<QWidget *>(form->ChDelayAdj[4]),
                             static_cast<QWidget *>(form->SynchEnable)})
        EXPECT_TRUE(control->property("notRead").toBool()) << control->objectName().toStdString();

    control("silent off");
    EXPECT_TRUE(waitFor([&] { return form->linkState().lastReadBackComplete(); }, 8000));
    EXPECT_FALSE(form->PeriodAdj->property("notRead").toBool());
    EXPECT_FALSE(form->ChDelayAdj[4]->property("notRead").toBool());
}

// File > Restart App after a failure: this copy lets go of the port at once,
// so the copy it starts can open it.
TEST_F(PanelFault, RestartAppFreesThePortForTheNewCopy)
{
    restartSimulator({"--disconnect-after", "10"});
    form->Initialize();
    restartSimulator({});
    form->R1Click(form->R1);
    EXPECT_EQ(platform.restartCount, 1);
    EXPECT_TRUE(form->applicationTerminated());
    EXPECT_FALSE(form->StatusTimer->isActive());
    EXPECT_FALSE(form->TaskTimer->isActive());

    TZRComPort next;
    next.setShowErrors(false);
    next.setEndOfResponse("\r");
    next.setPort(5);
    ASSERT_TRUE(next.Open());
    SetCommunicationPort(&next);
    EXPECT_EQ(QueryResponse("*IDN"), "VTL,K40,40123,2.1.0-1.3.2");
    SetCommunicationPort(nullptr);
}

struct FaultCase {
    const char *name;
    QStringList arguments;
    quint32 responseMs;
    bool sameImage; ///< the read-back still gets every value right
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class PanelFaultOptions : public PanelFault, public ::testing::WithParamInterface<FaultCase>
{
};

// A healthy read-back first, then one from the misbehaving instrument, then
// the instrument healthy again and Refresh.
TEST_P(PanelFaultOptions, ReadBackSurvivesAndRefreshRestoresEverything)
{
    const FaultCase &c = GetParam();
    form->Initialize();
    const QStringList healthy = imageBody();
    ASSERT_EQ(healthy.size(), 4 + 20 + 78);
    EXPECT_EQ(newWireLines(), readBackQueries());

    restartSimulator(c.arguments);
    form->ComPort->setResponseTime(c.responseMs);
    QElapsedTimer clock;
    clock.start();
    form->Up1Click(form->Up1);
    EXPECT_LT(clock.elapsed(), 99 * (c.responseMs + 30) + 2000);
    EXPECT_FALSE(SuppressCommands);
    if (c.sameImage) {
        EXPECT_EQ(imageBody(), healthy);
    }
    for (int i = 0; i < 3; ++i)
        form->StatusTimerTimer();
    tick();
    // Only queries, and the one setting a read-back raises itself (the period
    // counter off while the external input is off): nothing else on its own.
    const QString counterOff = SystemSetting(SystemCmd::PeriodCounterState, 0);
    for (const QString &line : newWireLines())
        EXPECT_TRUE(line.endsWith('?') || line == counterOff) << line.toStdString();

    restartSimulator({});
    form->ComPort->setResponseTime(2000);
    form->Up1Click(form->Up1);
    EXPECT_EQ(imageBody(), healthy);
    EXPECT_EQ(newWireLines(), readBackQueries());
    EXPECT_TRUE(form->windowTitle().contains("Serial Number: 40123"));
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, PanelFaultOptions,
    ::testing::Values(FaultCase{"garbage", {"--garbage"}, 200, false},
                      FaultCase{"no_terminator", {"--no-terminator"}, 15, false},
                      FaultCase{"slow_within_response_time", {"--delay-ms", "15"}, 400, true},
                      FaultCase{
                          "line_closes_mid_read_back", {"--disconnect-after", "40"}, 2000, false}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(PanelFault, LineClosesMidRestoreAndTheFileSurvives)
{
    form->Initialize();
    const QStringList healthy = imageBody();
    const QString fileName = portDir.filePath("saved.txt");
    QString error;
    ASSERT_TRUE(writeSettingsFile(fileName, form->settingsImage(), error)) << error.toStdString();
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    QStringList commands;
    for (const QString &line : form->settingsImage())
        if (!line.contains("//"))
            commands.append(line);

    // The line closes 25 lines after the read-back that the reconnect runs:
    // the poll finds the new instrument by itself and reads it back first.
    restartSimulator({"--disconnect-after", QString::number(99 + 25)});
    ASSERT_TRUE(waitFor([&] { return sim.transcriptLines().size() >= 99; }, 5000));
    clearWire();
    const qsizetype beforeRestore = seenLines;
    platform.openNames = {fileName};
    platform.dialogHandlers.append([](QDialog &) { return int(QDialog::Accepted); });
    QElapsedTimer clock;
    clock.start();
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    // 30 ms before each of the 103 lines, then a read-back that fails at once.
    EXPECT_LT(clock.elapsed(), 103 * 30 + 4000);
    // The status poll may run between two restored lines.
    const QStringList cut = newWireLines();
    ASSERT_EQ(cut.size(), 99 + 25 - beforeRestore);
    QStringList restored = withoutPolls(cut);
    ASSERT_EQ(restored.value(0), "*IDN?") << "who answers is asked first";
    restored.removeFirst();
    EXPECT_EQ(restored, commands.mid(0, restored.size()));
    // A restore whose lines went unanswered does not report success.
    EXPECT_EQ(
        platform.messages.value(platform.messages.size() - 1),
        "Restore stopped: the instrument did not answer. The panel shows what could be read back.");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved) << "the restore changed the file";
    file.close();
    // A line that went out and was not read back says so; one never sent does not.
    ASSERT_FALSE(restored.filter(QRegularExpression("^:PULS0:PER ")).isEmpty());
    EXPECT_TRUE(form->PeriodAdj->property("notRead").toBool());
    EXPECT_FALSE(form->ChDelayAdj[6]->property("notRead").toBool());

    restartSimulator({});
    ASSERT_TRUE(waitFor([&] { return sim.transcriptLines().size() >= 99; }, 5000));
    clearWire();
    platform.openNames = {fileName};
    platform.dialogHandlers.append([](QDialog &) { return int(QDialog::Accepted); });
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    EXPECT_EQ(withoutPolls(newWireLines()), QStringList{"*IDN?"} + commands + readBackQueries());
    EXPECT_EQ(imageBody(), healthy);
    EXPECT_FALSE(form->PeriodAdj->property("notRead").toBool());
}

// A peer that answers every query with a megabyte: the panel keeps 64 KiB of
// each reply, stays alive and its memory stays bounded.
TEST(PanelFaultPeer, MegabyteRepliesKeepMemoryBounded)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    resetIdentity();
    ResetCommunication();
    PortDir ports;
    PtyPeer peer;
    ASSERT_TRUE(peer.isOpen());
    ASSERT_TRUE(ports.link(5, peer));
    const QByteArray megabyte(1024 * 1024, 'M');
    PtyResponder responder(peer, [&](const QByteArray &line) {
        return line.startsWith("*IDN?") ? QByteArray("VTL,K40,40123,2.1.0-1.3.2\r")
                                        : megabyte + '\r';
    });
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    {
        TMainForm form(TStartup::WindowOnly);
        form.ComPort->setShowErrors(false);
        form.ComPort->setEndOfResponse("\r");
        form.ComPort->setResponseTime(2000);
        form.ComPort->setPort(5);
        ASSERT_TRUE(form.ComPort->Open());
        form.Initialize();
        for (const QString &line : form.settingsImage())
            EXPECT_LE(line.size(), TZRComPort::kMaxReply + 32);
        // Nothing the instrument said is a value: only the head lines.
        EXPECT_EQ(form.settingsImage().size(), 5);
        form.StatusTimerTimer();
        EXPECT_FALSE(form.InstrumentRunning);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // 99 MiB went through; what is kept is at most 99 x 64 KiB of text.
    if (kResidentSizeMeaningful) {
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 96 * 1024);
    }
    responder.stop();
    ResetCommunication();
    resetIdentity();
}
