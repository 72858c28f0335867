// vtlk40-chaos: a fault campaign against the front panel. From a seed it
// draws a schedule of operator actions (real input events on the real
// widgets) and faults of the simulated instrument, runs it against the whole
// TMainForm on the offscreen platform, and checks after every step and
// several times a second that the panel claims nothing the instrument does
// not have. A violation prints the seed, the invariant and the schedule so
// far, and writes that schedule to a file that --replay runs again.

#include "ChaosCheck.h"
#include "ChaosPanel.h"
#include "panel/SettingsDiffBar.h"
#include "freshprocess.h"
#include "readbackqueries.h"

#include "link/Communication.h"
#include "link/LinkState.h"
#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Channels.h"
#include "protocol/Identity.h"
#include "simulator/SimProcess.h"
#include "simulator/SimServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using chaos::Step;

namespace
{

constexpr auto kCheckEvery = 250ms;
constexpr auto kStallTick = 20ms;
constexpr auto kDumpDeadline = 5s;
constexpr auto kWarmUp = 30s;
constexpr auto kFlatEvery = 10s;
constexpr auto kWatchdog = 90s;
const char *const kHome = "40123";

struct Options {
    std::uint64_t seed = 1;
    long seconds = 60;
    long steps = -1;
    QString replay;
    QString outDir = QDir::currentPath();
    QString simPath = QStringLiteral(VTLK40_SIM_PATH);
    int stallLimitMs = 150;
    bool keepGoing = false;
    bool verbose = false;
    QStringList gated;          ///< checks whose violations are reported as known, not failed
    std::set<std::string> with; ///< kinds drawn only when asked for
};

void usage()
{
    std::fputs(
        "Usage: vtlk40-chaos [--seed S] [--seconds N | --steps N] [--replay FILE]\n"
        "                    [--out DIR] [--sim PATH] [--stall-limit-ms MS]\n"
        "                    [--keep-going] [--verbose] [--gate CHECK,...]\n"
        "                    [--with KIND,...]\n"
        "Runs the front panel against vtlk40-sim under a seeded schedule of operator\n"
        "actions and faults and checks that the panel claims nothing the instrument\n"
        "does not have. Exit status 0: no violation; 1: a violation (replay file\n"
        "written to DIR); 2: bad options or no simulator. --gate reports the named\n"
        "checks' violations as known without failing: connected-equal, held-claims,\n"
        "held-run, held-edit, run-lag, lines-caused, refused-resent, recovery,\n"
        "spoiled-unmarked, spoiled-word, identity, poll, stall, flat, alive.\n"
        "--with draws kinds left out by default: terminal-set (settings typed in\n"
        "the terminal), move (the instrument back under another COM number).\n",
        stdout);
}

bool parseOptions(const QStringList &args, Options *o)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto value = [&]() { return ++i < args.size() ? args[i] : QString(); };
        bool ok = true;
        if (a == "--seed")
            o->seed = value().toULongLong(&ok);
        else if (a == "--seconds")
            o->seconds = value().toLong(&ok);
        else if (a == "--minutes")
            o->seconds = value().toLong(&ok) * 60;
        else if (a == "--steps")
            o->steps = value().toLong(&ok);
        else if (a == "--replay")
            o->replay = value();
        else if (a == "--out")
            o->outDir = value();
        else if (a == "--sim")
            o->simPath = value();
        else if (a == "--stall-limit-ms")
            o->stallLimitMs = value().toInt(&ok);
        else if (a == "--keep-going")
            o->keepGoing = true;
        else if (a == "--verbose")
            o->verbose = true;
        else if (a == "--gate")
            o->gated = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == "--with")
            for (const QString &k : value().split(QLatin1Char(','), Qt::SkipEmptyParts))
                o->with.insert(k.toStdString());
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "vtlk40-chaos: bad option or value: %s\n", qPrintable(a));
            return false;
        }
    }
    return true;
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

int openFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)
                   .size());
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The last sign of life: an event served, or a line of the log written (a
// read-back of a slow instrument serves no events for minutes, yet works).
std::atomic<long long> g_lastBeatMs{0};

// The panel's communication log, read as it is written: what the panel
// sent, refused and how often it polled.
class LedgerSink : public LogSink
{
public:
    chaos::LineLedger ledger;
    std::vector<std::string> violations;
    long exchanges = 0;
    long polls = 0;
    std::string lastLine;
    bool verbose = false;
    std::map<std::string, std::string> sentUnconfirmed; // header -> argument
    std::function<bool()> linkWorking;                  // the panel's belief as it writes a line
    bool lastSentOnWorkingLink = false;
    int askedRunStateOwed = 0; // a script's or the terminal's ":PULS0:STAT?", not a poll

    void writeLine(const QString &line) override
    {
        const qsizetype colon = line.indexOf(QStringLiteral("): "));
        if (colon < 0)
            return;
        const std::string text = line.mid(colon + 3).toStdString();
        if (g_lastBeatMs.load() > 0)
            g_lastBeatMs = nowMs();
        if (line.startsWith(QLatin1String("Sent    ("))) {
            ++exchanges;
            lastLine = text;
            lastSentOnWorkingLink = linkWorking && linkWorking();
            if (text == ":PULS0:STAT?") {
                if (askedRunStateOwed > 0)
                    --askedRunStateOwed;
                else
                    ++polls;
            }
            if (verbose)
                std::printf("           panel sent: %s\n", text.c_str());
            if (std::string v = ledger.panelSent(text); !v.empty())
                violations.push_back(v);
            remember(text);
        } else if (line.startsWith(QLatin1String("Command Disabled:"))) {
            ledger.panelRefused(text);
            if (verbose)
                std::printf("           panel refused: %s\n", text.c_str());
        }
    }

private:
    void remember(const std::string &text)
    {
        const size_t blank = text.find(' ');
        if (blank == std::string::npos || text.empty() || text.back() == '?')
            return;
        std::string header = QString::fromStdString(text.substr(0, blank)).toUpper().toStdString();
        std::string arg = text.substr(blank + 1);
        if (header == ":PULS0:EXT:MOD")
            header = ":PULS0:EXT:MODE";
        if (arg == "ON")
            arg = "1";
        else if (arg == "OFF")
            arg = "0";
        sentUnconfirmed[header] = arg;
    }
};

const char *conditionName(LinkCondition c)
{
    switch (c) {
    case LinkCondition::Connected:
        return "connected";
    case LinkCondition::NotAnswering:
        return "not answering";
    case LinkCondition::Unplugged:
        return "unplugged";
    default:
        return "other";
    }
}

// The machine's own lateness: a thread that only sleeps 5 ms at a time
// notes how late it woke. What it also suffered was not the panel's doing.
std::atomic<int> g_machineLateMs{0};

class Campaign
{
public:
    explicit Campaign(const Options &o) : m_o(o) {}
    int run();

private:
    bool setUp();
    void tearDown();
    void control(const QByteArray &lines);
    bool dump(QJsonObject *out);
    void fault(const Step &step);
    void wait(int ms);
    void check(const char *when);
    void stallTick();
    void readTranscript();
    void violation(const char *check, const std::string &invariant, const std::string &detail);
    void writeReplay(const std::string &invariant);
    void report();
    bool connectedAndQuiet() const;
    bool held() const { return m_form->linkState().holdsExchanges(); }
    void noteKept();
    void noteIdentity(const QByteArray &model, const QByteArray &serial);
    void judgeRecovery(const QJsonObject &state,
                       const std::map<std::string, chaos::PanelValue> &panel);
    void endFaults();
    void performStep(const Step &step);

    Options m_o;
    QTemporaryDir m_dir;
    ScriptedPlatform m_platform;
    std::unique_ptr<ScriptedPlatformScope> m_scope;
    sim::SimProcess m_sim;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<chaos::ChaosPanel> m_panel;
    LedgerSink m_sink;
    QString m_controlPath;
    QFile m_transcript;
    QByteArray m_transcriptRest;

    std::vector<Step> m_done;
    std::vector<std::string> m_violations;
    std::map<std::string, long> m_kinds;
    std::map<std::string, long> m_known;
    std::map<std::string, long> m_violationsByCheck;
    chaos::RunWatch m_runWatch;
    chaos::StallJudge m_stallJudge;
    chaos::FlatWatch m_flat;
    chaos::RecoveryWatch m_recovery;
    chaos::PollWatch m_pollWatch;
    chaos::SpoiledReadWatch m_spoiledReads;
    chaos::ReadBackSpotter m_readBacks{[] {
        std::vector<std::string> q;
        for (const QString &line : readBackQueries())
            q.push_back(line.toStdString());
        return q;
    }()};
    // The instrument as the panel last read it: a held control may show it.
    std::map<std::string, std::string> m_lastRead;
    // Who the instrument is, from which received line on (counted from 1).
    std::deque<std::pair<long, chaos::Who>> m_whoFrom;
    chaos::Who m_who = chaos::Who::Home;
    QByteArray m_model = "K40";
    QByteArray m_serial = kHome;
    QByteArray m_lastReadSerial = kHome;        // of the last complete read-back
    int m_simPort = 5;                          // the COM number the instrument is on
    QByteArray m_keptFromSerial = kHome;        // what Send back would send was read from it
    std::map<QString, QByteArray> m_fileSerial; // saved settings file -> serial read from
    long m_linesSeen = 0;
    long m_readBackStartLine = 0;
    bool m_sendingBack = false;
    QByteArray m_sendBackTo; // the serial the settings were read from
    long m_triggersFired = 0;
    long m_lastSpoiled = 0;
    bool m_wasConnected = true;
    bool m_inOperation = false;
    bool m_stopped = false;
    bool m_runChangedBehind = false; // a power cycle stopped it; no poll has shown that yet
    long m_pollsAtChange = -10;      // polls sent when the instrument last changed behind the line
    int m_delayMs = 0;
    int m_delaySinceTickMs = 0; // the longest delay in force since the last stall tick
    int m_delaySinceLookMs = 0; // ... since the poll was last looked at
    int m_lateOnceMs = 0; // a late-once armed: the one exchange it hits waits that long
    LinkCondition m_shownCondition = LinkCondition::Connected; // for --verbose
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceCheck;
    QElapsedTimer m_sinceFlat;
    QTimer m_stallTimer;
    long long m_lastTick = 0;
    long m_ticksExchanges = 0;
    long m_timeouts = 0;
    long m_reopens = 0;
    long m_tickReopens = 0;
    long m_workingTimeouts = 0; // timeouts of lines written while the link was thought working
    long m_tickWorkingTimeouts = 0;
    long m_tickTimeouts = 0;
    bool m_tickConnected = true;
    LinkCondition m_tickCondition = LinkCondition::Connected;
    int m_maxStall = 0;
    long m_connectedChecks = 0;
    long m_heldChecks = 0;
};

bool Campaign::setUp()
{
    if (!m_dir.isValid())
        return false;
    freshPanelProcess(m_dir.path());
    m_scope = std::make_unique<ScriptedPlatformScope>(m_platform);
    m_controlPath = m_dir.filePath(QStringLiteral("control"));
    m_sim.setProgram(m_o.simPath);
    if (!m_sim.start(m_dir.path(), 5, {QStringLiteral("--control"), m_controlPath}, 30000ms)) {
        std::fprintf(stderr, "vtlk40-chaos: the simulator did not start: %s\n",
                     qPrintable(m_sim.errorOutput()));
        return false;
    }
    // The whole start-up as the operator meets it: the port scan finds COM5.
    m_form = std::make_unique<TMainForm>(TStartup::Full);
    if (!m_form->startupCompleted()) {
        std::fprintf(stderr, "vtlk40-chaos: the panel did not start\n");
        return false;
    }
    m_form->show();
    LoggingEnabled = true;
    m_sink.verbose = m_o.verbose;
    SetLogSink(&m_sink);
    m_sink.linkWorking = [this] { return !m_form->linkState().holdsExchanges(); };
    QObject::connect(m_form->ComPort, &TZRComPort::timedOut, [this] {
        ++m_timeouts;
        if (m_sink.lastSentOnWorkingLink)
            ++m_workingTimeouts;
    });
    QObject::connect(m_form->ComPort, &TZRComPort::reopened, [this] { ++m_reopens; });
    m_panel = std::make_unique<chaos::ChaosPanel>(*m_form, m_platform, m_dir.path());
    m_panel->injectFault = [this](const std::vector<std::string> &words) {
        Step s;
        s.words = words;
        ++m_kinds[s.kind()];
        fault(s);
    };
    m_transcript.setFileName(m_sim.transcriptPath());
    m_transcript.open(QIODevice::ReadOnly);
    // The start-up's lines, before the log was watched: counted, not judged.
    m_linesSeen = long(m_transcript.readAll().count('\n'));
    m_stallJudge.limitMs = m_o.stallLimitMs;
    m_stallJudge.responseTimeMs = int(m_form->ComPort->ResponseTime());
    m_stallTimer.setInterval(kStallTick);
    QObject::connect(&m_stallTimer, &QTimer::timeout, [this] { stallTick(); });
    m_lastTick = nowMs();
    m_stallTimer.start();
    return true;
}

void Campaign::tearDown()
{
    m_stallTimer.stop();
    SetLogSink(nullptr);
    LoggingEnabled = false;
    m_panel.reset();
    m_form.reset();
    m_sim.stop();
    ResetCommunication();
    resetIdentity();
    m_scope.reset();
}

void Campaign::control(const QByteArray &lines)
{
    const int fd = ::open(QFile::encodeName(m_controlPath).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, lines.constData(), size_t(lines.size()));
    ::close(fd);
}

bool Campaign::dump(QJsonObject *out)
{
    const QString path = m_dir.filePath(QStringLiteral("dump.json"));
    QFile::remove(path);
    control("dump " + QFile::encodeName(path) + '\n');
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path)) {
        if (t.elapsed() > std::chrono::milliseconds(kDumpDeadline).count())
            return false;
        QThread::usleep(500);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = QJsonDocument::fromJson(f.readAll()).object();
    return !out->isEmpty();
}

void Campaign::fault(const Step &step)
{
    const auto &w = step.words;
    const QByteArray verb = QByteArray::fromStdString(w.at(1));
    const QByteArray arg = w.size() > 2 ? QByteArray::fromStdString(w[2]) : QByteArray();
    const long long now = nowMs();
    m_recovery.disturbed(now);
    const auto changedBehind = [&] {
        m_runChangedBehind = true;
        m_pollsAtChange = m_sink.polls;
        m_recovery.linkLost(now);
    };
    if (verb == "power-cycle") {
        // A power cycle takes the line down with it (a USB port vanishes).
        control("hangup " + arg + "\npower-cycle\n");
        changedBehind();
    } else if (verb == "serial" || verb == "model") {
        // Another instrument is another plug-in.
        control(verb + ' ' + arg + "\nhangup 300\n");
        noteIdentity(verb == "model" ? arg : m_model, verb == "serial" ? arg : m_serial);
        changedBehind();
    } else if (verb == "identity-back") {
        control(QByteArray("serial ") + kHome + "\nmodel K40\nhangup 300\n");
        noteIdentity("K40", kHome);
        changedBehind();
    } else if (verb == "hangup" || verb == "move") {
        if (verb == "move")
            m_simPort = arg.toInt();
        QByteArray line = verb + ' ' + arg;
        for (size_t i = 3; i < w.size(); ++i)
            line += ' ' + QByteArray::fromStdString(w[i]);
        control(line + '\n');
        m_recovery.linkLost(now);
    } else if (verb == "run") {
        // Pressed on the instrument: the button may lag until a poll shows it.
        control("run " + arg + '\n');
        m_runChangedBehind = true;
        m_pollsAtChange = m_sink.polls;
    } else if (verb == "on") {
        // A trigger's line, as drawn; its end takes a silence it began too.
        QByteArray line = "on";
        for (size_t i = 2; i < w.size(); ++i)
            line += ' ' + QByteArray::fromStdString(w[i]);
        control(arg == "clear" ? "on clear\nsilent off\n" : line + '\n');
    } else {
        if (verb == "delay") {
            // Exchanges since the last look went at the delay then.
            m_delaySinceTickMs = std::max(m_delaySinceTickMs, m_delayMs);
            m_delaySinceLookMs = std::max(m_delaySinceLookMs, m_delayMs);
            m_delayMs = arg.toInt();
        }
        if (verb == "late-once")
            m_lateOnceMs = arg.toInt();
        // "silent on long": the schedule ends it by its own clock.
        control(verb + (arg.isEmpty() ? QByteArray() : ' ' + arg) + '\n');
    }
}

void Campaign::noteKept()
{
    // What the panel keeps to offer back was read before the link went; a
    // keep still offered on the bar stays, as does nothing after a read-back
    // that was not complete.
    if (!m_form->SettingsDiffBar->isVisible() && m_form->linkState().lastReadBackComplete())
        m_keptFromSerial = m_lastReadSerial;
}

void Campaign::noteIdentity(const QByteArray &model, const QByteArray &serial)
{
    // The dump is read after the change: every line it counts came before.
    QJsonObject state;
    const long before = dump(&state) ? long(state.value("linesReceived").toDouble()) : m_linesSeen;
    m_model = model;
    m_serial = serial;
    const chaos::Who who = model != "K40"    ? chaos::Who::OtherModel
                           : serial != kHome ? chaos::Who::OtherSerial
                                             : chaos::Who::Home;
    m_whoFrom.emplace_back(before + 1, who);
}

void Campaign::readTranscript()
{
    m_transcriptRest += m_transcript.readAll();
    qsizetype start = 0;
    for (qsizetype nl; !m_stopped && (nl = m_transcriptRest.indexOf('\n', start)) >= 0;
         start = nl + 1) {
        const QByteArray line = m_transcriptRest.mid(start, nl - start);
        const qsizetype blank = line.indexOf(' ');
        QByteArray text = blank >= 0 ? line.mid(blank + 1) : QByteArray();
        ++m_linesSeen;
        if (m_o.verbose)
            std::printf("           instrument got: %s\n", text.constData());
        const std::string received = text.toStdString();
        // The ledger holds the panel's lines; compare them as the transcript writes them.
        if (std::string v = m_sink.ledger.instrumentReceived(received); !v.empty())
            violation("lines-caused", "every line the instrument received was caused, once", v);
        while (!m_whoFrom.empty() && m_whoFrom.front().first <= m_linesSeen) {
            m_who = m_whoFrom.front().second;
            m_whoFrom.pop_front();
        }
        // What a send-back sends goes to the instrument the settings were read from.
        const chaos::Who to = m_who == chaos::Who::OtherModel             ? m_who
                              : m_sendingBack && m_serial != m_sendBackTo ? chaos::Who::OtherSerial
                                                                          : chaos::Who::Home;
        if (std::string v = chaos::judgeIdentity(received, to, m_sendingBack, false); !v.empty())
            violation("identity", "another instrument is left alone", v);
        const chaos::ReadBackSpotter::Seen seen = m_readBacks.received(received);
        m_spoiledReads.received(m_linesSeen, received, m_readBacks.lastInReadBack());
        switch (seen) {
        case chaos::ReadBackSpotter::Seen::Started:
            m_readBackStartLine = m_linesSeen - 1;
            m_recovery.readBackStarted(nowMs(), m_readBackStartLine);
            break;
        case chaos::ReadBackSpotter::Seen::Complete:
            m_recovery.readBackComplete(nowMs());
            m_lastReadSerial = m_serial;
            break;
        case chaos::ReadBackSpotter::Seen::Nothing:
            break;
        }
    }
    m_transcriptRest.remove(0, start);
}

bool Campaign::connectedAndQuiet() const
{
    return m_form->linkState().condition() == LinkCondition::Connected && !ExchangesHeld() &&
           m_form->CommandCount() == 0 && !m_form->RecallPending && !m_form->StorageResetPending;
}

void Campaign::check(const char *when)
{
    if (m_stopped || !m_form)
        return;
    g_lastBeatMs = nowMs();
    for (const std::string &v : m_sink.violations)
        violation("refused-resent", "no line after its action was refused", v);
    m_sink.violations.clear();
    readTranscript();
    if (m_form->applicationTerminated())
        violation("alive", "the program is alive", "the panel ended itself");
    if (m_sinceFlat.elapsed() > std::chrono::milliseconds(kFlatEvery).count() &&
        m_clock.elapsed() > std::chrono::milliseconds(kWarmUp).count()) {
        m_sinceFlat.restart();
        if (std::string v = m_flat.observe(rssKb(), openFds()); !v.empty())
            violation("flat", "memory and descriptors stay flat", v);
    }
    const bool connected = m_form->linkState().condition() == LinkCondition::Connected;
    const bool locked = m_form->panelLocked();
    if (m_o.verbose && m_form->linkState().condition() != m_shownCondition) {
        m_shownCondition = m_form->linkState().condition();
        std::printf("           link: %s on COM%d\n", conditionName(m_shownCondition),
                    m_form->ComPort ? m_form->ComPort->Port() : 0);
    }
    if (!connected)
        m_recovery.linkLost(nowMs());
    if (m_wasConnected && !connected)
        noteKept();
    m_wasConnected = connected;
    // The poll's clock runs only while the panel serves events on its own.
    const int pollDelayMs = std::max(m_delayMs, std::exchange(m_delaySinceLookMs, m_delayMs));
    if (std::string v = m_pollWatch.observe(nowMs(), connected && !locked && !m_inOperation,
                                            m_sink.polls, pollDelayMs, m_sink.exchanges);
        !v.empty())
        violation("poll", "a status poll at least every 2 s while connected", v);
    if (m_inOperation)
        return; // a restore or a reset serving events: judged when it ends
    QJsonObject state;
    if (!dump(&state)) {
        std::fprintf(stderr, "vtlk40-chaos: no dump from the simulator (%s)\n", when);
        return;
    }
    std::map<std::string, std::string> instrument;
    const QJsonObject settings = state.value("settings").toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        std::string v = it.value().toString().toStdString();
        if (it.key().endsWith(QLatin1String(":POL")) && v == "COMP")
            v = "INV"; // shown as Inverted
        instrument[it.key().toStdString()] = v;
    }
    const auto panel = m_panel->read();
    judgeRecovery(state, panel);
    // The instrument changed behind the line: the panel cannot know before
    // its next exchange finds the line dead. Two polls later it must.
    const bool quiet = connectedAndQuiet() && m_sink.polls >= m_pollsAtChange + 2;
    const bool isHeld = held();
    if (!quiet && !isHeld)
        return;
    const bool running = state.value("running").toBool();
    const auto describe = [](const std::vector<chaos::Mismatch> &ms) {
        std::string s;
        for (const auto &m : ms)
            s += "\n    " + m.header + ": panel " + m.panel + ", instrument " + m.instrument;
        return s;
    };
    if (quiet) {
        ++m_connectedChecks;
        if (std::string v = m_spoiledReads.judge(panel, false); !v.empty())
            violation("spoiled-unmarked", "a setting not read is hatched \"not read\"", v);
        if (std::string v = m_spoiledReads.judge(panel, true); !v.empty())
            violation("spoiled-word", "a setting not read is hatched \"not read\"", v);
        const auto ms = chaos::compareSettings(panel, instrument);
        if (!ms.empty())
            violation("connected-equal",
                      "connected and quiet: every control shows the instrument's value or is "
                      "marked",
                      std::to_string(ms.size()) + " controls differ" + describe(ms));
        if (std::string v =
                m_runWatch.observe(m_panel->buttonSaysRunning(), running, true, m_sink.polls);
            !v.empty())
            violation("run-lag", "no control claims an action that was not sent", v);
        if (ms.empty()) {
            // A Run/Stop the instrument did not take is confirmed only by a
            // poll (the read-back does not ask): until the button agrees it
            // still shows what was sent.
            const auto run = m_sink.sentUnconfirmed.find(":PULS0:STAT");
            const bool keepRun =
                run != m_sink.sentUnconfirmed.end() && m_panel->buttonSaysRunning() != running;
            const std::string runArg = keepRun ? run->second : std::string();
            m_sink.sentUnconfirmed.clear();
            if (keepRun)
                m_sink.sentUnconfirmed[":PULS0:STAT"] = runArg;
            // What an unmarked control shows is what the panel read (or
            // sent and saw taken).
            for (const auto &[header, value] : panel)
                if (!value.marked && instrument.count(header))
                    m_lastRead[header] = instrument.at(header);
        }
        // The read-back does not ask the run state: only a poll shows it.
        if (m_panel->buttonSaysRunning() == running)
            m_runChangedBehind = false;
        return;
    }
    m_runWatch.observe(false, false, false, m_sink.polls);
    ++m_heldChecks;
    // While held nothing may look done that was not sent. The instrument
    // may have changed behind the line (a power cycle, another one plugged
    // in): what the panel last read may still be shown.
    const auto ms = chaos::compareSettings(panel, instrument, m_sink.sentUnconfirmed, m_lastRead);
    if (!ms.empty())
        violation("held-claims", "no control claims an action that was not sent",
                  "while the link is held, " + std::to_string(ms.size()) +
                      " controls show values neither the instrument's, nor sent, nor last read" +
                      describe(ms));
    const bool steady =
        instrument[":PULS0:MOD"] == "NORM" && instrument[":PULS0:EXT:MODE"] == "DIS";
    const auto lastRun = m_sink.sentUnconfirmed.find(":PULS0:STAT");
    const bool sentRun = lastRun != m_sink.sentUnconfirmed.end() &&
                         (lastRun->second == "1") == m_panel->buttonSaysRunning();
    if (steady && !m_runChangedBehind && m_panel->buttonSaysRunning() != running && !sentRun)
        violation("held-run", "no control claims an action that was not sent",
                  std::string("while the link is held the Run button shows ") +
                      (m_panel->buttonSaysRunning() ? "\"Stop\"" : "\"Run\"") +
                      " and the instrument " + (running ? "runs" : "is stopped"));
}

void Campaign::judgeRecovery(const QJsonObject &state,
                             const std::map<std::string, chaos::PanelValue> &panel)
{
    const long long now = nowMs();
    // A trigger met, or a reply spoiled: known by the line it hit.
    const long fired = long(state.value("triggersFired").toDouble());
    if (fired != m_triggersFired) {
        m_triggersFired = fired;
        m_recovery.disturbed(now);
    }
    const int responseMs = int(m_form->ComPort->ResponseTime());
    const long spoiled = long(state.value("lastSpoiledLine").toDouble());
    if (spoiled != m_lastSpoiled) {
        m_lastSpoiled = spoiled;
        m_recovery.replySpoiled(spoiled);
        // A reply late but within the panel's wait is a reply.
        const QString how = state.value("lastSpoiledHow").toString();
        if (!how.startsWith(QLatin1String("late ")) || how.mid(5).toInt() > responseMs)
            m_spoiledReads.spoiled(spoiled);
    }
    // The instrument answers within the panel's wait, is the one found at
    // start, and no fault waits for a line.
    const bool available = state.value("lineUp").toBool() && !state.value("silent").toBool() &&
                           state.value("delayMs").toInt() + 300 < responseMs &&
                           state.value("model").toString() == QLatin1String("K40") &&
                           state.value("serial").toString() == QLatin1String(kHome) &&
                           // Another port is followed only for the instrument
                           // the panel last read; the home one on another port,
                           // after another serial was read, is not that one.
                           (m_lastReadSerial == kHome ||
                            (m_form->ComPort && m_form->ComPort->Port() == m_simPort)) &&
                           state.value("triggersArmed").toArray().isEmpty();
    chaos::RecoveryWatch::Face face;
    face.connected = m_form->linkState().condition() == LinkCondition::Connected;
    face.locked = m_form->panelLocked();
    face.notRead = chaos::notReadMarks(panel, &face.which);
    face.elsewhere = m_form->ComPort && m_form->ComPort->Port() != m_simPort;
    if (std::string v = m_recovery.observe(now, available, state.value("delayMs").toInt(), face);
        !v.empty())
        violation("recovery", "the panel finds the instrument again and reads it back", v);
}

void Campaign::stallTick()
{
    const long long now = nowMs();
    // What the whole process lost to a busy machine is not the panel's stall.
    const int stall = int(now - m_lastTick - kStallTick.count()) - g_machineLateMs.exchange(0);
    const long exchanges = m_sink.exchanges - m_ticksExchanges;
    // The one full wait allowed: the first exchange that times out on a link
    // thought working (connected, or just opened again, or just confirmed by
    // the probe and read back). The probe's own wait is short.
    // A port opened again within the tick (the hang-up noticed by the probe)
    // is a link thought working too: its read-back asks with the full wait.
    // So is a link the probe confirmed within the tick (late replies drained):
    // what counts is the panel's belief when it wrote the line that timed out.
    const bool firstTimeout =
        m_timeouts > m_tickTimeouts &&
        (m_tickCondition != LinkCondition::NotAnswering || exchanges >= 2 ||
         m_reopens > m_tickReopens || m_workingTimeouts > m_tickWorkingTimeouts);
    if (stall > m_maxStall && !firstTimeout && exchanges <= m_stallJudge.bulkExchanges)
        m_maxStall = stall;
    // A reply made late on purpose, within the panel's wait, is waited for
    // once: its lateness is excused in the stall it is part of, no more.
    // A delay lifted within the tick still held the exchanges before it.
    const int delayMs = std::max(m_delayMs, std::exchange(m_delaySinceTickMs, m_delayMs));
    int excused = 0;
    if (m_lateOnceMs > 0 && exchanges > 0 &&
        !m_stallJudge.judge(stall, int(exchanges), firstTimeout, delayMs).empty()) {
        excused = std::min(stall, m_lateOnceMs);
        m_lateOnceMs = 0;
    }
    if (std::string v =
            m_stallJudge.judge(stall - excused, int(exchanges), firstTimeout, delayMs);
        !v.empty())
        violation("stall", "no event-loop stall over the limit",
                  v + "; link " + (m_tickConnected ? "connected" : "not connected") + " before, " +
                      conditionName(m_form->linkState().condition()) + " after; last line " +
                      m_sink.lastLine);
    m_lastTick = nowMs();
    m_ticksExchanges = m_sink.exchanges;
    m_tickTimeouts = m_timeouts;
    m_tickReopens = m_reopens;
    m_tickWorkingTimeouts = m_workingTimeouts;
    m_tickCondition = m_form ? m_form->linkState().condition() : LinkCondition::Connected;
    m_tickConnected = m_tickCondition == LinkCondition::Connected;
    if (!m_tickConnected)
        m_recovery.linkLost(m_lastTick);
    if (m_wasConnected && !m_tickConnected)
        noteKept();
    m_wasConnected = m_tickConnected;
    g_lastBeatMs = m_lastTick;
}

void Campaign::wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!m_stopped && t.elapsed() < ms) {
        QTest::qWait(5);
        if (m_sinceCheck.elapsed() >= std::chrono::milliseconds(kCheckEvery).count()) {
            check("timer");
            m_sinceCheck.restart();
            m_lastTick = nowMs(); // the check's own time is not the panel's stall
            g_machineLateMs = 0;
        }
    }
}

void Campaign::violation(const char *check, const std::string &invariant, const std::string &detail)
{
    const std::string text = std::string(check) + ": " + invariant + ": " + detail;
    if (m_o.gated.contains(QLatin1String(check))) {
        // A known fault being mended elsewhere: said, counted, not failed.
        if (++m_known[check] == 1)
            std::printf("KNOWN (gated) seed %llu after step %zu: %s\n",
                        static_cast<unsigned long long>(m_o.seed), m_done.size(), text.c_str());
        return;
    }
    m_violations.push_back(text);
    // Every violation counts; going on, the first few of each check are
    // told in full and the rest in a line.
    const long nth = ++m_violationsByCheck[check];
    if (m_o.keepGoing && nth > 3) {
        std::printf("VIOLATION seed %llu after step %zu (%.1f s): %s [%ld of %s]\n",
                    static_cast<unsigned long long>(m_o.seed), m_done.size(),
                    double(m_clock.elapsed()) / 1000.0, text.substr(0, 200).c_str(), nth, check);
        return;
    }
    std::printf("VIOLATION seed %llu after step %zu (%.1f s): %s\n",
                static_cast<unsigned long long>(m_o.seed), m_done.size(),
                double(m_clock.elapsed()) / 1000.0, text.c_str());
    if (m_violations.size() == 1 || !m_o.keepGoing) {
        std::printf("schedule so far:\n");
        for (const Step &s : m_done)
            std::printf("  %s\n", s.text().c_str());
    }
    writeReplay(text);
    std::fflush(stdout);
    if (!m_o.keepGoing)
        m_stopped = true;
}

void Campaign::writeReplay(const std::string &invariant)
{
    const QString path =
        QDir(m_o.outDir)
            .filePath(
                QStringLiteral("chaos-replay-%1-%2.txt").arg(m_o.seed).arg(m_violations.size()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write("# vtlk40-chaos replay: vtlk40-chaos --replay " + QFile::encodeName(path) + "\n");
    f.write("# seed " + QByteArray::number(qulonglong(m_o.seed)) + "\n");
    f.write("# violation: " + QByteArray::fromStdString(invariant).replace('\n', ' ') + "\n");
    for (const Step &s : m_done)
        f.write(QByteArray::fromStdString(s.text()) + '\n');
    std::printf("replay file: %s\n", qPrintable(path));
    // What the operator would have seen at that moment.
    if (m_form)
        m_form->grab().save(QString(path).replace(QStringLiteral(".txt"), QStringLiteral(".png")));
}

void Campaign::report()
{
    long actions = 0, faults = 0;
    for (const auto &[kind, n] : m_kinds)
        (kind.rfind("fault", 0) == 0 ? faults : actions) += n;
    std::printf("figure seed %llu\n", static_cast<unsigned long long>(m_o.seed));
    std::printf("figure seconds %.1f\n", double(m_clock.elapsed()) / 1000.0);
    std::printf("figure steps %zu\nfigure actions %ld\nfigure faults %ld\n", m_done.size(), actions,
                faults);
    for (const auto &[kind, n] : m_kinds)
        std::printf("figure kind %s %ld\n", kind.c_str(), n);
    std::printf("figure checks-connected %ld\nfigure checks-held %ld\n", m_connectedChecks,
                m_heldChecks);
    std::printf("figure lines-sent %ld\nfigure polls %ld\n", m_sink.exchanges, m_sink.polls);
    std::printf("figure max-stall-ms %d\n", m_maxStall);
    std::printf("figure rss-kb %ld\nfigure fds %d\n", rssKb(), openFds());
    std::printf("figure violations %zu\n", m_violations.size());
    for (const auto &[check, n] : m_violationsByCheck)
        std::printf("figure violations-of %s %ld\n", check.c_str(), n);
    for (const auto &[check, n] : m_known)
        std::printf("figure known %s %ld\n", check.c_str(), n);
}

void Campaign::performStep(const Step &step)
{
    m_sink.ledger.operatorAction();
    // A script's or the terminal's question of the run state is not a poll.
    if (chaos::ChaosPanel::lineOf(step) == ":PULS0:STAT?")
        m_sink.askedRunStateOwed = 1;
    // Settings sent back go where they were read from, or nowhere without a yes.
    const bool sendsBack = chaos::ChaosPanel::sendsBack(step);
    if (sendsBack) {
        readTranscript();
        m_sendBackTo = step.words[0] == "bar" ? m_keptFromSerial
                       : m_fileSerial.count(m_panel->lastSavedFile())
                           ? m_fileSerial[m_panel->lastSavedFile()]
                           : m_serial;
        m_sendingBack = true;
    }
    // Held before and after, with no read-back between: the step may have
    // changed nothing the panel shows.
    const bool heldBefore = held();
    if (heldBefore)
        readTranscript();
    const long linesBefore = m_linesSeen;
    const auto shownBefore =
        heldBefore ? m_panel->read() : std::map<std::string, chaos::PanelValue>{};
    m_inOperation = true;
    const bool ok = m_panel->perform(step);
    m_inOperation = false;
    if (heldBefore && held()) {
        readTranscript();
        const auto changed = chaos::changedControls(shownBefore, m_panel->read());
        if (!changed.empty() && m_readBackStartLine <= linesBefore)
            violation("held-edit", "the panel takes no edits while the link is held",
                      step.text() + " changed " + changed.front());
    }
    if (sendsBack) {
        readTranscript();
        m_sendingBack = false;
    }
    m_sink.askedRunStateOwed = 0;
    if (step.words[0] == "save-file" && m_panel->lastSaveWrote()) {
        // The save reads back first: whom it read is in the transcript now.
        readTranscript();
        m_fileSerial[m_panel->lastSavedFile()] = m_lastReadSerial;
    }
    if (!ok)
        std::fprintf(stderr, "vtlk40-chaos: step not understood: %s\n", step.text().c_str());
}

void Campaign::endFaults()
{
    control("silent off\ndelay 0\non clear\n");
    m_delaySinceTickMs = std::max(m_delaySinceTickMs, m_delayMs);
    m_delaySinceLookMs = std::max(m_delaySinceLookMs, m_delayMs);
    m_delayMs = 0;
    if (m_model != "K40" || m_serial != kHome) {
        Step back;
        back.words = {"fault", "identity-back"};
        fault(back);
    }
    m_recovery.disturbed(nowMs());
}

int Campaign::run()
{
    if (!setUp())
        return 2;
    std::vector<Step> replay;
    if (!m_o.replay.isEmpty()) {
        QFile f(m_o.replay);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vtlk40-chaos: cannot read %s\n", qPrintable(m_o.replay));
            return 2;
        }
        for (const QByteArray &line : f.readAll().split('\n')) {
            Step s;
            if (line.startsWith("# seed "))
                m_o.seed = line.mid(7).trimmed().toULongLong();
            else if (!line.startsWith('#') && Step::parse(line.toStdString(), &s))
                replay.push_back(s);
        }
    }
    chaos::Schedule schedule(m_o.seed, m_o.with);
    m_clock.start();
    m_sinceCheck.start();
    m_sinceFlat.start();
    std::atomic<bool> pacing{true};
    std::thread pacer([&pacing] {
        while (pacing) {
            const long long before = nowMs();
            std::this_thread::sleep_for(5ms);
            const int late = int(nowMs() - before - 5);
            if (late > 5)
                g_machineLateMs += late;
        }
    });
    std::thread watchdog([] {
        for (;;) {
            std::this_thread::sleep_for(1s);
            const long long last = g_lastBeatMs.load();
            if (last < 0)
                return;
            if (last > 0 && nowMs() - last > std::chrono::milliseconds(kWatchdog).count()) {
                std::printf("VIOLATION the program is alive: no event served and no line written for %lld s\n",
                            (nowMs() - last) / 1000);
                std::fflush(stdout);
                _exit(1);
            }
        }
    });
    size_t next = 0;
    while (!m_stopped) {
        Step step;
        if (!m_o.replay.isEmpty()) {
            if (next >= replay.size())
                break;
            step = replay[next++];
        } else {
            if ((m_o.steps >= 0 && long(m_done.size()) >= m_o.steps) ||
                (m_o.steps < 0 && m_clock.elapsed() >= m_o.seconds * 1000))
                break;
            step = schedule.next();
        }
        wait(step.waitMs);
        if (m_stopped)
            break;
        m_done.push_back(step);
        ++m_kinds[step.kind()];
        if (m_o.verbose)
            std::printf("%8.1f  %s\n", double(m_clock.elapsed()) / 1000.0, step.text().c_str());
        m_platform.shown.clear();
        m_platform.messages.clear();
        if (step.isFault())
            fault(step);
        else
            performStep(step);
        check("step");
    }
    // The last faults end, the panel finds the instrument again within the
    // recovery bound, and the checker has the last word on a quiet panel.
    if (!m_stopped) {
        endFaults();
        wait(m_recovery.boundMs(0) + 2000);
        check("end");
    }
    g_lastBeatMs = -1;
    watchdog.join();
    pacing = false;
    pacer.join();
    report();
    tearDown();
    return m_violations.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help"))) {
        usage();
        return 0;
    }
    Options o;
    if (!parseOptions(args, &o))
        return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Campaign campaign(o);
    return campaign.run();
}
