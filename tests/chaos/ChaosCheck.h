#pragma once

// The fault campaign's decisions in plain C++: the schedule drawn from a
// seed, and the invariants that judge what the front panel claims against
// what the simulated instrument holds and received. The driver
// (chaos_main.cpp) only gathers the facts and acts.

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
    explicit Schedule(std::uint64_t seed) : m_rng(seed) {}
    Step next();

private:
    Step action();
    Step fault();
    Rng m_rng;
    int m_steps = 0;
    int m_silentUntil = -1;
    int m_slowUntil = -1;
    int m_otherUntil = -1; // another serial or model until this step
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
    std::string text;    ///< as the instrument would reply; empty when it shows none
    bool marked = false; ///< marked as not read, or as an edit not yet sent
};

struct Mismatch {
    std::string header;
    std::string panel;
    std::string instrument;
};

/// Controls whose value is not the instrument's. A setting the panel has no
/// control for is not compared; a marked control is not compared. `sent`
/// (header to argument) holds values the panel sent without an answer: a
/// control may show such a value while the link is held.
std::vector<Mismatch> compareSettings(const std::map<std::string, PanelValue> &panel,
                                      const std::map<std::string, std::string> &instrument,
                                      const std::map<std::string, std::string> &sent = {});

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

/// Judges one event-loop stall.
struct StallJudge {
    int limitMs = 150;
    /// More exchanges than this in one stall are a bulk operation that
    /// blocks by design (a read-back, a restore, a drained queue).
    int bulkExchanges = 5;
    /// A stall without any exchange is the machine's or the painting's, not
    /// the link's: it is judged only beyond this.
    int idleLimitMs = 1000;
    /// exchanges: lines written during the stall; firstTimeout: an exchange
    /// ran out of time while the link was connected (its full response time
    /// is the one wait allowed); delayMs: the instrument's own reply delay.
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
