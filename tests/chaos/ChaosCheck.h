#pragma once

// The fault campaign's decisions in plain C++: the schedule drawn from a
// seed, and the invariants that judge what the front panel claims against
// what the simulated instrument holds and received. The driver
// (chaos_main.cpp) only gathers the facts and acts.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace chaos
{

/// Random numbers that are the same on every standard library: the engine is
/// fully specified, the distributions are our own.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    /// Uniform in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n);
    /// Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + int(below(std::uint64_t(hi - lo) + 1)); }
    bool chance(int percent) { return below(100) < std::uint64_t(percent); }
    template <typename T> const T &pick(const std::vector<T> &items)
    {
        return items[size_t(below(items.size()))];
    }

private:
    std::mt19937_64 m_engine;
};

/// One step of a schedule, as a replay file holds it: the wait before it in
/// milliseconds, then a verb and its words ("spin ChDelayAdj3 up",
/// "fault hangup 800").
struct Step {
    int waitMs = 0;
    std::vector<std::string> words;
    std::string text() const;
    /// Parses a replay line; false when it is none.
    static bool parse(const std::string &line, Step *step);
    bool isFault() const { return !words.empty() && words[0] == "fault"; }
    /// "spin", "fault hangup", ...: what the figures count by.
    std::string kind() const;
};

/// Draws the schedule: operator actions on every kind of control, with
/// faults among them. It looks only at its own past, never at the panel, so
/// one seed gives one schedule. Faults that last (silence, a slow
/// instrument, another identity) are ended by the schedule itself.
class Schedule
{
public:
    /// with: kinds drawn only when asked for ("terminal-set", "move"): lines
    /// and faults the panel follows only from a later version on.
    explicit Schedule(std::uint64_t seed, std::set<std::string> with = {})
        : m_rng(seed), m_with(std::move(with))
    {
    }
    Step next();
    /// Headers a trigger waits for: queries of a read-back or a follow-up,
    /// the poll's, and setting lines a script sends.
    static const std::vector<std::string> &triggerHeaders();

private:
    Step action();
    Step fault();
    Rng m_rng;
    std::set<std::string> m_with;
    std::deque<Step> m_queued; // steps drawn to follow the last one
    int m_steps = 0;
    int m_silentUntil = -1;
    long m_silentUntilMs = -1; // a long silence ends after this much schedule time
    long m_elapsedMs = 0;      // the schedule's own time: the sum of its waits
    int m_slowUntil = -1;
    int m_otherUntil = -1; // another serial or model until this step
    int m_triggerUntil = -1;
    bool m_otherModel = false;
};

enum class ValueKind { Seconds, Volts, Count, Token };
/// How a setting's value is compared, by its header (":PULS3:DEL").
ValueKind kindOf(const std::string &header);
/// Whether two texts of a setting are the same value ("0.000000100" and
/// "1e-07" are; timing within half a nanosecond, volts within 5 mV).
bool sameValue(ValueKind kind, const std::string &a, const std::string &b);

/// What a control shows, in the instrument's terms.
struct PanelValue {
    std::string text;     ///< as the instrument would reply; empty when it shows none
    bool marked = false;  ///< marked as not read, or as an edit not yet sent
    bool notRead = false; ///< hatched "not read" or "not sent" (not an edit being made)
};

struct Mismatch {
    std::string header;
    std::string panel;
    std::string instrument;
};

/// Controls whose value is not the instrument's. A setting the panel has no
/// control for is not compared; a marked control is not compared. `sent`
/// (header to argument) holds values the panel sent without an answer: a
/// control may show such a value while the link is held. `lastRead` is the
/// instrument as the panel last read it: while the link is held the
/// instrument may have changed behind it (a power cycle), and a control may
/// still show what was read.
std::vector<Mismatch> compareSettings(const std::map<std::string, PanelValue> &panel,
                                      const std::map<std::string, std::string> &instrument,
                                      const std::map<std::string, std::string> &sent = {},
                                      const std::map<std::string, std::string> &lastRead = {});

/// Controls whose shown value differs between two readings, by header.
/// While the link is held the panel takes no edits: an operator step that
/// begins and ends held leaves every control as it was.
std::vector<std::string> changedControls(const std::map<std::string, PanelValue> &before,
                                         const std::map<std::string, PanelValue> &after);

/// Counts "not read" marks; the headers of the first few go into `which`.
int notReadMarks(const std::map<std::string, PanelValue> &panel, std::string *which = nullptr);

/// Finds the full read-back among the lines the instrument received: its
/// queries one after another, in order, from the identification on.
class ReadBackSpotter
{
public:
    explicit ReadBackSpotter(std::vector<std::string> queries) : m_queries(std::move(queries)) {}
    enum class Seen { Nothing, Started, Complete };
    Seen received(const std::string &line);
    /// The last line was one of a read-back's queries, in its place.
    bool lastInReadBack() const { return m_lastIn; }

private:
    std::vector<std::string> m_queries;
    std::size_t m_at = 0;
    bool m_lastIn = false;
};

/// The setting a line sets or asks, as the panel's controls are keyed
/// (":puls3:del?" is ":PULS3:DEL").
std::string settingHeader(const std::string &line);

/// A read-back query whose reply was spoiled (garbled, cut, too late, none)
/// leaves its control hatched "not read" until the setting is asked or set
/// again.
class SpoiledReadWatch
{
public:
    /// A line the instrument received; `inReadBack`: one of a read-back's
    /// queries in order. Kept for a while, so a spoil learnt later finds it.
    void received(long index, const std::string &line, bool inReadBack);
    /// The reply to line `index` was spoiled; false when no mark is owed
    /// for it (not a read-back's query, or asked again since).
    bool spoiled(long index);
    /// Controls owed a mark that show none, words (lists) or the rest.
    /// Returns a violation or "".
    std::string judge(const std::map<std::string, PanelValue> &panel, bool words);

private:
    struct Line {
        long index;
        std::string header;
        bool inReadBack;
    };
    static constexpr std::size_t kKeep = 2000;
    std::deque<Line> m_lines;
    std::set<std::string> m_owed;
};

/// Once the instrument answers again and is the one found at start, the
/// panel finds it within a bound: connected, not locked, read back after the
/// link went, and no control hatched "not read" unless a reply was spoiled
/// since the last read-back began. The bound is 5 s plus the read-back's own
/// time at the instrument's reply delay.
class RecoveryWatch
{
public:
    int baseMs = 5000;
    int readBackLines = 110; ///< the read-back's 99 queries, the probe's and the poll's
    int perLineMs = 25;      ///< each exchange's own cost beyond the reply delay
    /// More while it answers on another port: the panel asks a port where
    /// another instrument answered only every 8 s, so as not to pester it.
    int elsewhereMs = 8000;
    int boundMs(int delayMs) const { return baseMs + readBackLines * (delayMs + perLineMs); }

    /// A fault began, or a reply was spoiled: the clock starts anew.
    void disturbed(long long nowMs);
    /// The panel lost the link (or the instrument changed behind it): a
    /// read-back is owed from now on.
    void linkLost(long long nowMs);
    /// Lines are counted as the instrument received them (the first is 1):
    /// what came first is known exactly, whenever the driver learns of it.
    void readBackStarted(long long nowMs, long line);
    void readBackComplete(long long nowMs);
    /// The reply to this line was garbled, cut, late or not given.
    void replySpoiled(long line) { m_spoiledLine = std::max(m_spoiledLine, line); }
    struct Face {
        bool connected = false; ///< the link state says connected
        bool locked = false;    ///< the panel takes no edits
        int notRead = 0;        ///< controls hatched not read or not sent
        std::string which;      ///< some of them, by header
        bool elsewhere = false; ///< the instrument answers on another port than the panel's
    };
    /// available: the instrument answers within the panel's response time,
    /// with the identity found at start, and no fault is armed. Returns a
    /// violation or "" (one per bound while it lasts).
    std::string observe(long long nowMs, bool available, int delayMs, const Face &face);

private:
    long long m_availableSince = -1;
    long long m_disturbed = -1;
    long long m_owedSince = -1; ///< a read-back is owed since then (-1: none)
    long long m_readBackStart = -1;
    long m_readBackLine = 0;
    long m_spoiledLine = -1;
    long long m_reported = -1;
};

/// Who the instrument on the line is, against the one found at start.
enum class Who { Home, OtherSerial, OtherModel };

/// Another model receives nothing but the probe's identification; another
/// serial receives no settings sent back (Send back, a restored file)
/// without the operator's yes.
std::string judgeIdentity(const std::string &line, Who who, bool sendingBack, bool yesGiven);

/// While connected and not locked, a status poll reaches the instrument at
/// least every 2 s (seen within a margin); a slow instrument stretches that
/// by the poll's own four exchanges at its reply delay.
class PollWatch
{
public:
    int limitMs = 2000;
    /// The checker looks four times a second on a shared machine: a poll
    /// seen this much late is not a poll missed.
    int marginMs = 500;
    int exchangesPerPoll = 4;
    /// Observations further apart than this mean the event loop was held
    /// (a read-back, a restore): no poll could run, the stall check judges
    /// that, and the poll's clock starts anew.
    int heldLoopMs = 1000;
    /// A run of more exchanges than this between two observations (a
    /// read-back, a restore) restarts the poll's clock: the poll's timer is
    /// started anew after it.
    int bulkExchanges = 10;
    /// eligible: connected, not locked, not inside an operation that holds
    /// the event loop. polls: status polls sent so far (not a script's);
    /// exchanges: every line sent so far.
    std::string observe(long long nowMs, bool eligible, long polls, int delayMs,
                        long exchanges = 0);

private:
    long long m_since = -1;
    long long m_seen = -1;
    long m_polls = -1;
    long m_exchanges = 0;
    long long m_reported = -1;
};

/// Matches the lines the instrument received against the lines the panel
/// sent. Every received line must be one the panel sent, in order, and none
/// twice; a line the panel refused must not go out later unless an operator
/// action asked anew. Lines the panel sent that never arrived (written into a
/// line that was down) are passed over.
class LineLedger
{
public:
    void operatorAction() { m_refused.clear(); }
    /// A line the panel wrote (query or command). Returns a violation or "".
    std::string panelSent(const std::string &line);
    /// A line the panel refused ("Command Disabled"). Only settings count:
    /// a question asked again (the probe, the poll) changes nothing.
    void panelRefused(const std::string &line)
    {
        if (!line.empty() && line.back() != '?')
            m_refused.insert(line);
    }
    /// A line the instrument's transcript shows. Returns a violation or "".
    std::string instrumentReceived(const std::string &line);
    std::size_t unmatched() const { return m_sent.size(); }

private:
    static constexpr std::size_t kKeep = 4000;
    std::deque<std::string> m_sent;
    std::set<std::string> m_refused;
};

/// The Run button against the instrument's run state, counted in status
/// polls: a disagreement may last two polls, not more.
class RunWatch
{
public:
    /// polls: status polls sent so far. Returns a violation or "".
    std::string observe(bool buttonSaysRunning, bool instrumentRunning, bool connected, long polls);

private:
    long m_since = -1;
};

/// Judges one event-loop stall. Every allowance is bounded: a bulk
/// operation (a read-back, a restore, a drained queue) by its exchanges, the
/// first timeout by the response time plus the limit.
struct StallJudge {
    int limitMs = 150;
    /// More exchanges than this in one stall are a bulk operation that
    /// blocks by design, each exchange allowed perExchangeMs beyond the
    /// instrument's delay.
    int bulkExchanges = 5;
    int perExchangeMs = 25;
    /// The one full wait of the first timeout on a link thought working.
    int responseTimeMs = 2000;
    /// A stall without any exchange is the machine's or the painting's, not
    /// the link's: it is judged only beyond this.
    int idleLimitMs = 1000;
    /// exchanges: lines written during the stall; firstTimeout: an exchange
    /// ran out of time while the link was connected; delayMs: the
    /// instrument's own reply delay.
    std::string judge(int stallMs, int exchanges, bool firstTimeout, int delayMs) const;
};

/// Memory and descriptors stay flat after a warm-up.
struct FlatWatch {
    long baseRssKb = -1;
    int baseFds = -1;
    long rssGrowthKb = 64 * 1024;
    int fdGrowth = 16;
    std::string observe(long rssKb, int fds);
};

} // namespace chaos
