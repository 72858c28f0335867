/*
 * Checks the simulated instrument by calling it directly, without a terminal. Command lines go to
 * handleLine, which returns the bare reply, or to respond, which adds the echo and the line
 * endings. Settings persist within an instrument, so the rows of a table build on each other and
 * their order matters. Tests of the counters replace the clock and move it by hand, which makes
 * hours of running cost nothing and the counts exact. The rest covers transcript escaping and the
 * options, both through the parser and by starting the built program.
 */
#include <gtest/gtest.h>

#include "simulator/SimInstrument.h"
#include "simulator/SimOptions.h"
#include "simulator/SimServer.h"
#include "vtlk40_version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace sim;
using namespace std::chrono_literals;

namespace
{

// One command line and the exact reply to it, without the terminating CR.
struct Exchange {
    const char *line;
    const char *reply;
};

// Feeds the rows in order to the same instrument. A mismatch is reported with its line and the
// remaining rows still run, so one wrong setting may show up again in later rows.
void runTable(SimInstrument &ins, std::initializer_list<Exchange> table)
{
    for (const Exchange &e : table)
        EXPECT_EQ(ins.handleLine(e.line), QByteArray(e.reply)) << "line: " << e.line;
}

// An instrument whose time moves only when the test says so.
struct ManualClock {
    std::chrono::nanoseconds now{1'000'000'000};
    // The instrument keeps a callback that points at this object, so the clock must stay in place
    // and outlive it. The tests declare the clock first, and attach it before sending any command.
    void attach(SimInstrument &ins)
    {
        ins.setClock([this] { return now; });
    }
};

} // namespace

// Walks through the command set on one instrument. The replies separate the kinds of refusal: ?1
// for an unknown header, ?2 for an argument that is missing or cannot be read, ?3 for a readable
// value outside its limits, ?4 for a query of something that has none, and ?6 for a query sent as
// a command.
TEST(SimInstrument, CommandSetSettingsReadBackAndRefusals)
{
    SimInstrument ins;
    // Values are put on the 4 ns grid after being accepted: a width of 10 ns reads back as 12 ns,
    // while 9 ns is refused. Headers and tokens match in any case and read back in capitals, so
    // "gat" returns GAT. SYNC refuses the channel's own letter, which is why PULS3 may not take
    // CHC but may take CHB. Blank lines are answered with ok, not ignored.
    runTable(ins, {
                      {"*IDN?", "VTL,K40,40123,2.1.0-1.3.2"},
                      {":PULS0:RES?", "4"},
                      // seconds: nine decimals in, nine out; exponent form accepted
                      {":PULS3:DEL 0.000000100", "ok"},
                      {":puls3:del?", "0.000000100"},
                      {":PULS2:DEL -0.000002500", "ok"},
                      {":PULS2:DEL?", "-0.000002500"},
                      {":PULS6:WIDT 1.000000000", "ok"},
                      {":PULS6:WIDT?", "1.000000000"},
                      {":PULS0:PER 1E-7", "ok"},
                      {":PULS0:PER?", "0.000000100"},
                      {":PULS0:PER 0.000000050", "?3 value out of range"}, // below 52 ns at 4 ns
                      {":PULS0:PER 1000.000000004", "?3 value out of range"},
                      {":PULS1:WIDT 0.000000009", "?3 value out of range"},
                      {":PULS1:WIDT 0.000000010", "ok"},
                      {":PULS1:WIDT?", "0.000000012"}, // taken to the 4 ns grid
                      {":PULS1:DEL 4000.000000004", "?3 value out of range"},
                      {":PULS1:DEL abc", "?2 missing or malformed argument"},
                      {":PULS1:DEL", "?2 missing or malformed argument"},
                      // volts
                      {":PULS0:EXT:LEV 2.5", "ok"},
                      {":PULS0:EXT:LEV?", "2.50"},
                      {":PULS0:EXT:LEV 15.01", "?3 value out of range"},
                      {":PULS4:OUTP:AMPL 4.50", "ok"},
                      {":PULS4:OUTP:AMPL?", "4.50"},
                      {":PULS4:OUTP:AMPL 3.29", "?3 value out of range"},
                      // unsigned 32-bit system counts
                      {":PULS0:BCO 4294967295", "ok"},
                      {":PULS0:BCO?", "4294967295"},
                      {":PULS0:BCO 4294967296", "?3 value out of range"},
                      {":PULS0:PCO 4000000000", "ok"},
                      {":PULS0:PCO?", "4000000000"},
                      {":PULS0:OCO -1", "?3 value out of range"},
                      {":PULS0:OCO 1.5", "?2 missing or malformed argument"},
                      {":PULS0:CCO 1000000", "ok"},
                      {":PULS0:EXTP:NCOU 16", "?3 value out of range"},
                      // the external mode: set under both headers, queried as MODE only
                      {":PULS0:EXT:MOD REARM", "ok"},
                      {":PULS0:EXT:MODE?", "REARM"},
                      {":PULS0:EXT:MODE gat", "ok"},
                      {":PULS0:EXT:MODE?", "GAT"},
                      {":PULS0:EXT:MOD?", "?1 unknown command"},
                      {":PULS0:EXT:MOD FOO", "?2 missing or malformed argument"},
                      // switches take 0/1 and ON/OFF, answer 0/1
                      {":PULS0:EXTP:STAT ON", "ok"},
                      {":PULS0:EXTP:STAT?", "1"},
                      {":PULS0:EXTP:STAT 0", "ok"},
                      {":PULS0:EXTP:STAT?", "0"},
                      {":PULS0:EXTP:STAT 2", "?2 missing or malformed argument"},
                      {":SYST:UPD:AUTO 0", "ok"},
                      {":SYST:UPD:AUTO?", "0"},
                      // tokens and masks
                      {":PULS4:MUX 5", "ok"},
                      {":PULS4:MUX?", "5"},
                      {":PULS4:MUX 64", "?3 value out of range"},
                      {":PULS3:SYNC CHC", "?3 value out of range"}, // not from itself
                      {":PULS3:SYNC chb", "ok"},
                      {":PULS3:SYNC?", "CHB"},
                      {":PULS1:POL COMP", "ok"},
                      {":PULS1:POL?", "COMP"},
                      {":PULS2:CGAT HIGH", "ok"},
                      {":PULS2:CMOD DCYC", "ok"},
                      {":PULS2:CMOD?", "DCYC"},
                      {":PULS0:COUN:SOUR CHF", "ok"},
                      {":PULS0:ICL 100", "ok"},
                      {":PULS0:ICL?", "100"},
                      {":PULS0:OCL SYS", "?2 missing or malformed argument"},
                      {":PULS0:MOD BURS", "ok"},
                      {":PULS0:MOD?", "BURS"},
                      // channels G and H exist, nothing beyond
                      {":PULS8:DEL?", "0.000000000"},
                      {":PULS9:DEL?", "?1 unknown command"},
                      // actions and forms
                      {":SYST:UPD:EX", "ok"},
                      {":SYST:UPD:EX 1", "?2 missing or malformed argument"},
                      {":PULS0:COUN:CL", "ok"},
                      {":PULS0:EXTP:CL", "ok"},
                      {":PULS0:STAT?", "0"},
                      {"*ERS?", "0"},
                      {"*IDN", "?6 query only"},
                      {"*IDN? 1", "?2 missing or malformed argument"},
                      {"*SAV?", "?4 no query form"},
                      {"*SAV 0", "?3 value out of range"},
                      {"*SAV 7", "?3 value out of range"},
                      {"*RCL 7", "?3 value out of range"},
                      {"*SAV", "?2 missing or malformed argument"},
                      {"", "ok"},
                      {"  \t ", "ok"},
                      {"hello", "?1 unknown command"},
                  });
}

// The limits follow the resolution: a period of 50 ns is accepted here, though the 4 ns grid
// refuses it.
TEST(SimInstrument, ResolutionFromConfigAndFiveNanosecondGrid)
{
    SimConfig cfg;
    cfg.resolution = 5;
    cfg.model = "K41";
    cfg.fault = 2;
    SimInstrument ins(cfg);
    // A delay of 103 ns becomes 105 ns, a multiple of 5. Recalling slot 0 after RES 4 brings back
    // 5, so the defaults it restores include the configured resolution and not a fixed one.
    runTable(ins, {
                      {"*IDN?", "VTL,K41,40123,2.1.0-1.3.2"},
                      {":PULS0:RES?", "5"},
                      {":PULS0:PER 0.000000050", "ok"},
                      {":PULS1:DEL 0.000000103", "ok"},
                      {":PULS1:DEL?", "0.000000105"},
                      // the fault is a lasting condition: reading does not clear it
                      {"*ERS?", "2"},
                      {"*ERS?", "2"},
                      {":PULS0:RES 4", "ok"},
                      {":PULS0:RES?", "4"},
                      {":PULS0:RES 6", "?3 value out of range"},
                      {"*RCL 0", "ok"},
                      {":PULS0:RES?", "5"},
                  });
}

TEST(SimInstrument, SlotsRecallDefaultsAndSavedSettings)
{
    SimInstrument ins;
    // Slot 0 restores the defaults without touching the saved slots, so slot 6 still returns 200
    // ns and mask 63 afterwards. The default mask of PULS5 is 16, that is 1 << 4, and 63 sets the
    // six lowest bits.
    runTable(ins, {
                      {":PULS0:PER?", "0.001000000"},
                      {":PULS0:PER 0.000000200", "ok"},
                      {":PULS5:MUX 63", "ok"},
                      {"*SAV 6", "ok"},
                      {"*RCL 0", "ok"},
                      {":PULS0:PER?", "0.001000000"},
                      {":PULS5:MUX?", "16"},
                      {"*RCL 6", "ok"},
                      {":PULS0:PER?", "0.000000200"},
                      {":PULS5:MUX?", "63"},
                      {"*RCL 3", "ok"}, // never saved: the defaults
                      {":PULS0:PER?", "0.001000000"},
                  });
}

TEST(SimInstrument, StateFileKeepsSettingsAndSlotsAcrossRuns)
{
    QTemporaryDir dir;
    SimConfig cfg;
    cfg.statePath = dir.filePath("state.json");
    {
        // The state file does not exist yet, which must not count as an error. The block ends this
        // instrument before the second one reads the file.
        SimInstrument first(cfg);
        runTable(first, {
                            {":PULS2:WIDT 0.000001000", "ok"},
                            {"*SAV 3", "ok"},
                            {":PULS2:WIDT 0.000002000", "ok"},
                            {":SYST:COMM:USB:ECH ON", "ok"},
                        });
        // Asked after the commands, so it covers writing the file as well as the first look for
        // it.
        EXPECT_TRUE(first.stateError().isEmpty()) << first.stateError().toStdString();
    }
    SimInstrument second(cfg);
    EXPECT_TRUE(second.stateError().isEmpty());
    // Three different widths tell the sources apart: 2 us is the last live setting, 1 us is slot
    // 3, and 200 ns is the default. The live value must come back without any recall.
    runTable(second, {
                         {":PULS2:WIDT?", "0.000002000"},
                         {":SYST:COMM:USB:ECH?", "0"}, // the echo is not a stored setting
                         {"*RCL 3", "ok"},
                         {":PULS2:WIDT?", "0.000001000"},
                         {"*RCL 0", "ok"},
                         {":PULS2:WIDT?", "0.000000200"},
                     });
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"state.json"}); // no leftovers

    // A damaged file is reported and the instrument comes up with defaults.
    QFile f(cfg.statePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ not json");
    // Closed here so that the bytes have reached the file before the third instrument reads it.
    f.close();
    SimInstrument third(cfg);
    EXPECT_FALSE(third.stateError().isEmpty());
    EXPECT_EQ(third.handleLine(":PULS2:WIDT?"), "0.000000200");
}

TEST(SimInstrument, AutoStartRunsOnPowerUp)
{
    QTemporaryDir dir;
    SimConfig cfg;
    cfg.statePath = dir.filePath("state.json");
    // This temporary is destroyed at the end of the statement, so the state file is all that links
    // it to the next instrument.
    SimInstrument(cfg).handleLine(":SYST:AUT 1");
    // No start command is sent: the instrument has to be running as soon as it is constructed.
    EXPECT_TRUE(SimInstrument(cfg).running());
}

TEST(SimInstrument, EchoSwitchesEchoEachLineBeforeItsReply)
{
    SimConfig cfg;
    // Turns on both the USB and the BLUE echo. A line is echoed while either is on, so both must
    // be switched off below before the echo stops.
    cfg.echo = true;
    SimInstrument ins(cfg);
    // The line that switches an echo off is still echoed: it arrived with the echo on.
    EXPECT_EQ(ins.respond(":SYST:COMM:USB:ECH OFF"), ":SYST:COMM:USB:ECH OFF\r\nok\r");
    EXPECT_EQ(ins.respond("*ERS?"), "*ERS?\r\n0\r"); // BLUE still on
    EXPECT_EQ(ins.respond(":SYST:COMM:BLUE:ECH OFF"), ":SYST:COMM:BLUE:ECH OFF\r\nok\r");
    EXPECT_EQ(ins.respond("*ERS?"), "0\r");
    EXPECT_EQ(ins.respond(":SYST:COMM:BLUE:ECH?"), "0\r");
    // The opposite case of switching off: the line arrived with both echoes off, so it is not
    // echoed itself.
    EXPECT_EQ(ins.respond(":SYST:COMM:USB:ECH 1"), "ok\r");
    // An empty line still has an echo, which is just its CR LF, followed by the usual ok.
    EXPECT_EQ(ins.respond(""), "\r\nok\r");
}

TEST(SimInstrument, ShotCounterCountsWhileRunningAndStopsAtTheEndOfARun)
{
    ManualClock clock;
    SimInstrument ins;
    clock.attach(ins);
    runTable(ins,
             {{":PULS0:PER 0.001", "ok"}, {":PULS0:COUN:STAT 1", "ok"}, {":PULS0:STAT ON", "ok"}});
    // With a 1 ms period, pulses fall at 0, 1, up to 10 ms, which makes 11. The extra half period
    // keeps the reading clear of a pulse edge.
    clock.now += 10ms + 500us;
    runTable(ins, {{":PULS0:COUN:COUN?", "11"}, {":PULS0:STAT?", "1"}}); // one at the start
    runTable(ins, {{":PULS0:STAT OFF", "ok"}});
    // The output is off during this second, so the count must stay at 11 until it is cleared.
    clock.now += 1s;
    runTable(ins,
             {{":PULS0:COUN:COUN?", "11"}, {":PULS0:COUN:CL", "ok"}, {":PULS0:COUN:COUN?", "0"}});

    // A pulse mode, the time to let pass after the start, and the replies then expected for the
    // count and the run state.
    struct Case {
        const char *setup;
        std::chrono::microseconds after;
        const char *count;
        const char *running;
    };
    // At 1 ms per pulse, DCYC has passed 11 pulse positions after 10.5 ms: five on, five off, one
    // on, so 6 are counted. NORM is read exactly on an edge, and the pulse at 20 ms counts: 0 to
    // 20 makes 21. SING and BURS end their run by themselves, hence the state 0.
    const Case cases[] = {
        {":PULS0:MOD SING", 1s, "1", "0"},
        {":PULS0:MOD BURS", 1s, "10", "0"},          // default burst of 10
        {":PULS0:MOD DCYC", 10ms + 500us, "6", "1"}, // 5 on, 5 off, then 1 on
        {":PULS0:MOD NORM", 20ms, "21", "1"},
    };
    for (const Case &c : cases) {
        // Stopping first makes the later STAT ON begin a new run, counted from the present clock
        // time; the clock itself is not set back between cases.
        runTable(ins, {{":PULS0:STAT OFF", "ok"},
                       {":PULS0:COUN:CL", "ok"},
                       {c.setup, "ok"},
                       {":PULS0:STAT ON", "ok"}});
        clock.now += c.after;
        // Nothing tells the instrument that the time has moved. It has to work out the count, and
        // whether the run is over, when it is asked.
        EXPECT_EQ(ins.handleLine(":PULS0:COUN:COUN?"), c.count) << c.setup;
        EXPECT_EQ(ins.handleLine(":PULS0:STAT?"), c.running) << c.setup;
    }

    // A disabled source channel counts nothing.
    runTable(ins, {{":PULS0:COUN:CL", "ok"}, {":PULS0:COUN:SOUR CHB", "ok"}});
    // The instrument is still running from the NORM case, so a count of 0 can be put down to the
    // source channel.
    clock.now += 1s;
    runTable(ins, {{":PULS0:COUN:COUN?", "0"}, {":PULS0:COUN:SOUR T0", "ok"}});

    // Days at the fastest period: the count stops at the 32-bit maximum, never wraps.
    runTable(ins, {{":PULS0:PER 0.000000052", "ok"}});
    // 48 hours are 172800 s, about 3.3e12 periods of 52 ns. The 32-bit maximum is reached after
    // some 223 s.
    clock.now += std::chrono::hours(48);
    runTable(ins, {{":PULS0:COUN:COUN?", "4294967295"}});
    // A second stretch shows that the count stays at the maximum once it is there.
    clock.now += std::chrono::hours(48);
    runTable(ins, {{":PULS0:COUN:COUN?", "4294967295"}});
}

TEST(SimInstrument, PeriodCounterMeasuresTheTriggerInput)
{
    ManualClock clock;
    SimConfig cfg;
    // In seconds: the simulated trigger input has a period of 2 ms.
    cfg.triggerPeriod = 0.002;
    SimInstrument ins(cfg);
    clock.attach(ins);
    // With NCOU 4, a reading needs four whole periods, 8 ms here. Until then the reply is a plain
    // 0, the same as with the counter off.
    runTable(ins, {{":PULS0:EXTP:PER?", "0"}, // counter off
                   {":PULS0:EXTP:NCOU 4", "ok"},
                   {":PULS0:EXTP:STAT ON", "ok"}});
    clock.now += 5ms;
    EXPECT_EQ(ins.handleLine(":PULS0:EXTP:PER?"), "0"); // fewer than four periods seen
    // Now 10 ms since the counter was switched on, five periods, which is enough for a reading.
    clock.now += 5ms;
    const QByteArray reply = ins.handleLine(":PULS0:EXTP:PER?");
    bool ok = false;
    // The reply is the length of one period, 0.002, not the 0.008 of all four together. The
    // tolerance of 1 us leaves room for a reading that is not exact.
    EXPECT_NEAR(reply.toDouble(&ok), 0.002, 1e-6) << reply.constData();
    EXPECT_TRUE(ok);
    // Without auto update the reading is held.
    EXPECT_EQ(ins.handleLine(":PULS0:EXTP:PER?"), reply);
    runTable(ins, {{":PULS0:EXTP:CL", "ok"}, {":PULS0:EXTP:PER?", "0"}});
}

TEST(SimServer, TranscriptEscapesNonPrintables)
{
    // The length is given because the bytes are raw data. A backslash is doubled, so a received
    // one cannot be mistaken for the start of an escape.
    EXPECT_EQ(escapeLine(QByteArray("a\\b\r\x01\t\xff", 7)), "a\\\\b\\r\\x01\\t\\xff");
    // Without the length the array would end at the NUL and be empty. The x is an ordinary
    // character after it, hence \x00 followed by x.
    EXPECT_EQ(escapeLine(QByteArray("\0x", 2)), "\\x00x");
}

TEST(SimOptions, ParsesAndRefuses)
{
    SimOptions o;
    QString msg;
    // Mixes both spellings of a value, "--com=7" and "--model K41", with a switch that takes none.
    ASSERT_EQ(parseSimOptions({"sim", "--port-dir", "/tmp/p", "--com=7", "--model", "K41",
                               "--resolution", "5", "--garbage", "--line-rate", "115200"},
                              &o, &msg),
              OptionsOutcome::Run)
        << msg.toStdString();
    EXPECT_EQ(o.com, 7);
    EXPECT_EQ(o.instrument.model, "K41");
    EXPECT_EQ(o.instrument.resolution, 5);
    EXPECT_TRUE(o.garbage);
    EXPECT_EQ(o.lineRate, 115200);
    // Help and version are answered without a port folder being given.
    EXPECT_EQ(parseSimOptions({"sim", "--help"}, &o, &msg), OptionsOutcome::Help);
    EXPECT_EQ(parseSimOptions({"sim", "--version"}, &o, &msg), OptionsOutcome::Version);
    // The port folder is given each time, so the refusal must come from the other option: a
    // resolution other than 4 or 5, a comma that would add a field to the *IDN? reply, a missing
    // value, an unknown name, and a value for a switch.
    for (const QStringList &bad : {QStringList{"sim", "--port-dir", "/p", "--resolution", "6"},
                                   QStringList{"sim", "--port-dir", "/p", "--model", "A,B"},
                                   QStringList{"sim", "--port-dir", "/p", "--com"},
                                   QStringList{"sim", "--port-dir", "/p", "--bogus"},
                                   QStringList{"sim", "--port-dir", "/p", "--silent=1"}})
        EXPECT_EQ(parseSimOptions(bad, &o, &msg), OptionsOutcome::Error)
            << bad.join(' ').toStdString();
}

// As the front panel answers a shell: the version, and a wrong option in one line.
TEST(SimOptions, ProgramAnswersVersionAndWrongOptionsInOneLine)
{
    // The version goes to standard output with exit code 0, a wrong option to standard error with
    // 2. The version macro is joined into the expected text, so a new version needs no change
    // here.
    const struct {
        QStringList args;
        int exitCode;
        const char *stdoutIs;
        const char *stderrIs;
    } cases[] = {
        {{"--version"}, 0, "vtlk40-sim " VTLK40_FILE_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "vtlk40-sim: unknown option: --bogus (see vtlk40-sim --help)\n"},
        {{"--com"}, 2, "", "vtlk40-sim: --com needs a value (see vtlk40-sim --help)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess sim;
        sim.start(QStringLiteral(VTLK40_SIM_PATH), c.args);
        // Also false when the program could not be started, and the test then ends before
        // comparing output that does not exist.
        ASSERT_TRUE(sim.waitForFinished(30000));
        EXPECT_EQ(sim.exitCode(), c.exitCode);
        // Both streams are compared whole, so an extra line on either one fails the case.
        EXPECT_EQ(sim.readAllStandardOutput(), c.stdoutIs);
        EXPECT_EQ(sim.readAllStandardError(), c.stderrIs);
    }
}
