#include "ChaosCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace chaos
{

std::uint64_t Rng::below(std::uint64_t n)
{
    // Rejection keeps it uniform; the engine's output is fixed by the standard.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t x = 0;
    do
        x = m_engine();
    while (x >= limit);
    return x % n;
}

std::string Step::text() const
{
    std::string s = std::to_string(waitMs);
    for (const std::string &w : words)
        s += ' ' + w;
    return s;
}

bool Step::parse(const std::string &line, Step *step)
{
    std::istringstream in(line);
    Step s;
    if (!(in >> s.waitMs) || s.waitMs < 0)
        return false;
    std::string w;
    while (in >> w)
        s.words.push_back(w);
    if (s.words.empty())
        return false;
    *step = s;
    return true;
}

std::string Step::kind() const
{
    if (words.empty())
        return {};
    return isFault() && words.size() > 1 ? words[0] + ' ' + words[1] : words[0];
}

namespace
{

std::string channelName(const char *stem, int n)
{
    return stem + std::to_string(n);
}

const std::vector<std::string> kSystemSpins{"PeriodAdj", "SysBurstAdj", "SysDutyOnAdj",
                                            "SysDutyOffAdj", "TrigThresholdAdj"};
const std::vector<std::string> kOptionSpins{"PCountadj", "CycleCountAdj"};
const std::vector<const char *> kChannelSpins{"ChDelayAdj",  "ChWidthAdj",     "ChAmplitudeAdj",
                                              "ChBurstAdj",  "ChWaitCountAdj", "ChDutyOnAdj",
                                              "ChDutyOffAdj"};
const std::vector<std::string> kSystemLists{"SystemModeSel",   "ResolutionSel",  "ExtModeSel",
                                            "GatePolaritySel", "TriggerEdgeSel", "ShotCountSel",
                                            "ClockInputAdj",   "ClockOutputAdj"};
const std::vector<const char *> kChannelLists{"ChModeSel", "ChSyncSourceSel", "ChPolaritySel",
                                              "ChGateModeSel"};
const std::vector<std::string> kChecks{"AutoStartEnbl", "ShotCountEnbl", "PeriodCounterEn",
                                       "PCAutoEn", "SynchEnable"};
const std::vector<std::string> kButtons{"ClearShotCount", "PCountClear", "SynchUpdatebtn"};
const std::vector<std::string> kPages{"SystemPage", "PlusPage", "TabChA", "TabChB",
                                      "TabChC",     "TabChD",   "TabChE", "TabChF"};
const std::vector<std::string> kKeys{"Left", "Right", "Up", "Down", "0",    "1", "2",
                                     "3",    "5",     "9",  "Left", "Right", "n", "u"};
const std::vector<std::string> kScriptLines{"query", "delay", "width", "enable",
                                            "period", "recall", "run"};
const std::vector<std::string> kKeyEnds{"enter", "enter", "escape", "tab", "none"};

} // namespace

Step Schedule::action()
{
    Step s;
    auto &w = s.words;
    const auto spinName = [this] {
        const int which = m_rng.range(0, 9);
        if (which < 2)
            return m_rng.pick(kSystemSpins);
        if (which < 3)
            return m_rng.pick(kOptionSpins);
        return channelName(kChannelSpins[size_t(m_rng.below(kChannelSpins.size()))],
                           m_rng.range(1, 6));
    };
    const int r = m_rng.range(0, 99);
    if (r < 20) {
        w = {"spin", spinName(), m_rng.chance(50) ? "up" : "down"};
    } else if (r < 34) {
        w = {"key", spinName()};
        for (int i = m_rng.range(1, 3); i > 0; --i)
            w.push_back(m_rng.pick(kKeys));
        w.push_back(m_rng.pick(kKeyEnds));
    } else if (r < 44) {
        const std::string name =
            m_rng.chance(40) ? m_rng.pick(kSystemLists)
                             : channelName(kChannelLists[size_t(m_rng.below(kChannelLists.size()))],
                                           m_rng.range(1, 6));
        w = {"list", name, m_rng.chance(50) ? "up" : "down"};
    } else if (r < 52) {
        w = {"check", m_rng.chance(50) ? m_rng.pick(kChecks)
                                       : channelName("ChEnablebox", m_rng.range(1, 6))};
    } else if (r < 57) {
        w = {"mux", std::to_string(m_rng.range(1, 6)), std::to_string(m_rng.range(0, 5))};
    } else if (r < 60) {
        w = {"button", m_rng.pick(kButtons)};
    } else if (r < 66) {
        w = {"run"};
    } else if (r < 72) {
        w = {"page", m_rng.pick(kPages)};
    } else if (r < 74) {
        w = {"save-slot", std::to_string(m_rng.range(1, 6))};
    } else if (r < 76) {
        w = {"recall-slot", std::to_string(m_rng.range(0, 6))};
    } else if (r < 77) {
        w = {"reset-storage"};
    } else if (r < 79) {
        w = {"save-file"};
    } else if (r < 81) {
        w = {"restore-file"};
    } else if (r < 86) {
        w = {"terminal", std::to_string(m_rng.range(0, 7))};
    } else if (r < 89) {
        w = {"refresh"};
    } else if (r < 92) {
        w = {"bar", m_rng.pick(std::vector<std::string>{"show", "keep", "send"})};
    } else if (r < 96) {
        // A script's line over the command socket: what, where, which value.
        w = {"script", m_rng.pick(kScriptLines), std::to_string(m_rng.range(1, 6)),
             std::to_string(m_rng.range(0, 9))};
    } else {
        w = {"idle"};
    }
    return s;
}

Step Schedule::fault()
{
    Step s;
    auto &w = s.words;
    for (;;) {
        switch (m_rng.range(0, 9)) {
        case 0:
            if (m_silentUntil >= 0)
                continue;
            m_silentUntil = m_steps + m_rng.range(2, 10);
            w = {"fault", "silent", "on"};
            return s;
        case 1:
            if (m_slowUntil >= 0)
                continue;
            m_slowUntil = m_steps + m_rng.range(3, 12);
            w = {"fault", "delay", m_rng.chance(50) ? "30" : "150"};
            return s;
        case 2:
            w = {"fault", "late-once"};
            return s;
        case 3:
        case 4:
            w = {"fault", "hangup", std::to_string(m_rng.range(100, 3000))};
            return s;
        case 5:
            w = {"fault", "power-cycle", std::to_string(m_rng.range(200, 2500))};
            return s;
        case 6:
            if (m_otherUntil >= 0)
                continue;
            m_otherUntil = m_steps + m_rng.range(3, 15);
            m_otherModel = m_rng.chance(50);
            w = {"fault", m_otherModel ? "model" : "serial", m_otherModel ? "X99" : "99999"};
            return s;
        case 7:
            w = {"fault", "garble-once"};
            return s;
        default:
            w = {"fault", "truncate-once"};
            return s;
        }
    }
}

Step Schedule::next()
{
    ++m_steps;
    Step s;
    // Lasting faults end on their own schedule, before anything else.
    if (m_silentUntil >= 0 && m_steps >= m_silentUntil) {
        m_silentUntil = -1;
        s.words = {"fault", "silent", "off"};
    } else if (m_slowUntil >= 0 && m_steps >= m_slowUntil) {
        m_slowUntil = -1;
        s.words = {"fault", "delay", "0"};
    } else if (m_otherUntil >= 0 && m_steps >= m_otherUntil) {
        m_otherUntil = -1;
        s.words = {"fault", "identity-back"};
    } else {
        s = m_rng.chance(12) ? fault() : action();
    }
    s.waitMs = m_rng.chance(12) ? m_rng.range(1000, 2500) : m_rng.range(10, 400);
    return s;
}

ValueKind kindOf(const std::string &header)
{
    const auto ends = [&](const char *tail) {
        const std::string t(tail);
        return header.size() >= t.size() &&
               header.compare(header.size() - t.size(), t.size(), t) == 0;
    };
    if (ends(":DEL") || ends(":WIDT") || ends(":PER"))
        return ValueKind::Seconds;
    if (ends(":AMPL") || ends(":LEV"))
        return ValueKind::Volts;
    for (const char *t :
         {":MOD", ":MODE", ":CMOD", ":EDG", ":POL", ":SOUR", ":SYNC", ":CGAT", ":ICL", ":OCL"})
        if (ends(t))
            return ValueKind::Token;
    return ValueKind::Count;
}

namespace
{

bool number(const std::string &text, double *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*value);
}

} // namespace

bool sameValue(ValueKind kind, const std::string &a, const std::string &b)
{
    if (kind == ValueKind::Token)
        return a == b;
    double x = 0, y = 0;
    if (!number(a, &x) || !number(b, &y))
        return a == b;
    switch (kind) {
    case ValueKind::Seconds:
        return std::fabs(x - y) < 0.5e-9;
    case ValueKind::Volts:
        return std::fabs(x - y) < 0.005;
    default:
        return x == y;
    }
}

std::vector<Mismatch> compareSettings(const std::map<std::string, PanelValue> &panel,
                                      const std::map<std::string, std::string> &instrument,
                                      const std::map<std::string, std::string> &sent)
{
    std::vector<Mismatch> out;
    for (const auto &[header, value] : panel) {
        if (value.marked)
            continue;
        const auto it = instrument.find(header);
        if (it == instrument.end())
            continue;
        const ValueKind kind = kindOf(header);
        if (sameValue(kind, value.text, it->second))
            continue;
        const auto s = sent.find(header);
        if (s != sent.end() && sameValue(kind, value.text, s->second))
            continue;
        out.push_back({header, value.text, it->second});
    }
    return out;
}

std::string LineLedger::panelSent(const std::string &line)
{
    std::string violation;
    if (m_refused.count(line))
        violation = "sent after it was refused, with no operator action since: " + line;
    m_sent.push_back(line);
    if (m_sent.size() > kKeep)
        m_sent.pop_front();
    return violation;
}

std::string LineLedger::instrumentReceived(const std::string &line)
{
    for (auto it = m_sent.begin(); it != m_sent.end(); ++it) {
        if (*it != line)
            continue;
        // Earlier lines went into a line that was down: passed over.
        m_sent.erase(m_sent.begin(), it + 1);
        return {};
    }
    return "the instrument received a line the panel did not send (or received it twice): " + line;
}

std::string RunWatch::observe(bool buttonSaysRunning, bool instrumentRunning, bool connected,
                              long polls)
{
    if (!connected || buttonSaysRunning == instrumentRunning) {
        m_since = -1;
        return {};
    }
    if (m_since < 0)
        m_since = polls;
    if (polls - m_since > 2)
        return std::string("the Run button shows ") + (buttonSaysRunning ? "\"Stop\"" : "\"Run\"") +
               " for " + std::to_string(polls - m_since) + " polls while the instrument " +
               (instrumentRunning ? "runs" : "is stopped");
    return {};
}

std::string StallJudge::judge(int stallMs, int exchanges, bool firstTimeout, int delayMs) const
{
    if (stallMs <= limitMs || firstTimeout || exchanges > bulkExchanges)
        return {};
    if (exchanges == 0 && stallMs <= std::max(limitMs, idleLimitMs))
        return {};
    if (delayMs > 0 && stallMs <= limitMs + exchanges * delayMs)
        return {};
    return "event-loop stall of " + std::to_string(stallMs) + " ms (" + std::to_string(exchanges) +
           " exchanges, limit " + std::to_string(limitMs) + " ms)";
}

std::string FlatWatch::observe(long rssKb, int fds)
{
    if (baseRssKb < 0) {
        baseRssKb = rssKb;
        baseFds = fds;
        return {};
    }
    if (rssKb > baseRssKb + rssGrowthKb)
        return "resident memory grew from " + std::to_string(baseRssKb) + " KiB to " +
               std::to_string(rssKb) + " KiB";
    if (fds > baseFds + fdGrowth)
        return "open descriptors grew from " + std::to_string(baseFds) + " to " +
               std::to_string(fds);
    return {};
}

} // namespace chaos
