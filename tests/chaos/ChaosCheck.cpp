/*
 * Makes up random steps for testing an instrument's control panel, operator actions mixed with
 * faults, and judges how panel and instrument came through them. Schedule draws from Rng and hands
 * out one Step per call of next(), which also ends the lasting faults that fault() began; a Step
 * can be written as a line of text and parsed again. The watches keep state between calls and must
 * be told of events in the order they happen. Their judging methods return an empty string when
 * there is nothing to report and a sentence otherwise. No clock is read here: the caller passes
 * the time in milliseconds.
 */
#include "ChaosCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace chaos
{

// The limit is a multiple of n, so below it each remainder comes up equally often. For n = 10,
// UINT64_MAX % 10 is 5, and the draws from UINT64_MAX - 5 upwards are thrown away and repeated. n
// must not be zero, as it is a divisor.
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

// Writes the form parse() reads, such as "250 spin PeriodAdj up". The words must hold no white
// space, or they would come back split.
std::string Step::text() const
{
    std::string s = std::to_string(waitMs);
    for (const std::string &w : words)
        s += ' ' + w;
    return s;
}

// Fills *step only when the whole line is good; on failure the caller's step stays as it was.
bool Step::parse(const std::string &line, Step *step)
{
    std::istringstream in(line);
    Step s;
    if (!(in >> s.waitMs) || s.waitMs < 0)
        return false;
    std::string w;
    while (in >> w)
        s.words.push_back(w);
    // A wait with nothing to do after it is no step, so "250" alone is refused.
    if (s.words.empty())
        return false;
    *step = s;
    return true;
}

// Faults are told apart by their second word, since the first is the same for them all: "fault
// silent on" gives "fault silent", while "spin PeriodAdj up" gives just "spin".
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
// Only stems: channelName() adds the channel's number, 1 to 6, to give a name such as
// "ChDelayAdj3".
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
// An entry listed twice is drawn twice as often: "Left" and "Right" each take two of the fourteen
// places.
const std::vector<std::string> kKeys{"Left", "Right", "Up", "Down", "0",     "1", "2",
                                     "3",    "5",     "9",  "Left", "Right", "n", "u"};
const std::vector<std::string> kScriptLines{"query",  "delay",  "width", "enable",
                                            "period", "recall", "run"};
const std::vector<std::string> kKeyEnds{"enter", "enter", "escape", "tab", "none"};
// A garbled reply keeps the link: its control alone must say "not read".
const std::vector<std::string> kTriggerFaults{"garble", "garble", "truncate", "misfit", "misfit",
                                              "misfit", "late",   "hangup",   "silent"};
// The lines a terminal setting may be: how many the driver knows.
constexpr int kTerminalSettings = 10;

} // namespace

// The last entry has no question mark, so it hits a setting instead of a query. fault() draws
// again when "misfit" would meet it.
const std::vector<std::string> &Schedule::triggerHeaders()
{
    // Mostly a read-back's queries, numbers and words alike, so a spoiled
    // reply meets the read-back that follows the trigger.
    static const std::vector<std::string> headers{"*IDN?",
                                                  ":PULS0:RES?",
                                                  ":PULS0:MOD?",
                                                  ":PULS0:PER?",
                                                  ":PULS0:BCO?",
                                                  ":PULS0:EXT:MOD?",
                                                  ":PULS0:EXT:LEV?",
                                                  ":PULS0:EXT:EDG?",
                                                  ":PULS0:ICL?",
                                                  ":PULS0:COUN:SOUR?",
                                                  ":SYST:UPD:AUTO?",
                                                  ":PULS1:SYNC?",
                                                  ":PULS1:POL?",
                                                  ":PULS1:DEL?",
                                                  ":PULS2:CMOD?",
                                                  ":PULS2:WIDT?",
                                                  ":PULS2:OUTP:AMPL?",
                                                  ":PULS3:DEL?",
                                                  ":PULS3:CGAT?",
                                                  ":PULS3:BCO?",
                                                  ":PULS4:WIDT?",
                                                  ":PULS4:POL?",
                                                  ":PULS5:CGAT?",
                                                  ":PULS5:DEL?",
                                                  ":PULS6:MUX?",
                                                  ":PULS6:SYNC?",
                                                  ":PULS6:WCO?",
                                                  ":PULS1:STAT?",
                                                  ":PULS0:STAT?",
                                                  ":PULS2:DEL"};
    return headers;
}

Step Schedule::action()
{
    Step s;
    auto &w = s.words;
    const auto spinName = [this] {
        // Of ten equal parts, two go to the system's spins, one to the option's and seven to the
        // channels'.
        const int which = m_rng.range(0, 9);
        if (which < 2)
            return m_rng.pick(kSystemSpins);
        if (which < 3)
            return m_rng.pick(kOptionSpins);
        return channelName(kChannelSpins[size_t(m_rng.below(kChannelSpins.size()))],
                           m_rng.range(1, 6));
    };
    const auto listName = [this] {
        return m_rng.chance(40)
                   ? m_rng.pick(kSystemLists)
                   : channelName(kChannelLists[size_t(m_rng.below(kChannelLists.size()))],
                                 m_rng.range(1, 6));
    };
    // The bands below are cut from one draw of 0 to 99, so the distance between two limits is a
    // percentage: "spin" has 0 to 15, or 16 %, and "key" 16 to 27, or 12 %. Widening one band
    // takes its share from a neighbour, and the rest, 96 to 99, is "idle".
    const int r = m_rng.range(0, 99);
    if (r < 16) {
        w = {"spin", spinName(), m_rng.chance(50) ? "up" : "down"};
    } else if (r < 28) {
        w = {"key", spinName()};
        // One to three keys are typed, then a last word says how the edit ends.
        for (int i = m_rng.range(1, 3); i > 0; --i)
            w.push_back(m_rng.pick(kKeys));
        w.push_back(m_rng.pick(kKeyEnds));
    } else if (r < 34) {
        w = {"list", listName(), m_rng.chance(50) ? "up" : "down"};
    } else if (r < 40) {
        // The item's row in the opened list, taken modulo its length.
        w = {"pick", listName(), std::to_string(m_rng.range(0, 9))};
    } else if (r < 44) {
        w = {"wheel", m_rng.chance(50) ? spinName() : listName(), m_rng.chance(50) ? "up" : "down"};
    } else if (r < 46) {
        // Held down while the line goes: how long it is held, and how long
        // the line stays down.
        w = {"hold", spinName(), m_rng.chance(50) ? "up" : "down",
             std::to_string(m_rng.range(300, 1500)), std::to_string(m_rng.range(200, 2000))};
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
        // The range starts at 0 here but at 1 for "save-slot", so slot 0 is recalled and never
        // saved to.
        w = {"recall-slot", std::to_string(m_rng.range(0, 6))};
    } else if (r < 77) {
        w = {"reset-storage"};
    } else if (r < 79) {
        w = {"save-file"};
    } else if (r < 81) {
        w = {"restore-file"};
    } else if (r < 83) {
        w = {"terminal", std::to_string(m_rng.range(0, 7))};
    } else if (r < 86) {
        // Drawn before the option is looked at, so this band uses up the same random numbers with
        // "terminal-set" or without it. Without it, the ten values are folded onto eight: 8 and 9
        // become 0 and 1.
        const int which = m_rng.range(0, kTerminalSettings - 1);
        if (m_with.count("terminal-set"))
            w = {"terminal-set", std::to_string(which)};
        else
            w = {"terminal", std::to_string(which % 8)};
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

// Draws until it meets a fault that may begin now. A lasting fault notes in its m_...Until field
// when it must end, and next() sends the step that ends it; a negative value there means the fault
// is not on. The loop comes to an end because several cases, such as 2 to 5, have no condition.
Step Schedule::fault()
{
    Step s;
    auto &w = s.words;
    for (;;) {
        // Inside the cases, "continue" goes back to the for loop and draws another number.
        switch (m_rng.range(0, 14)) {
        case 0:
            // One silence at a time, and none while a trigger waits, because the trigger may
            // itself silence the instrument and the two endings would get mixed up.
            if (m_silentUntil >= 0 || m_silentUntilMs >= 0 || m_triggerUntil >= 0)
                continue;
            if (m_rng.chance(15)) {
                // Minutes of silence: the panel's probe runs on and on.
                m_silentUntilMs = m_elapsedMs + m_rng.range(60, 180) * 1000;
                w = {"fault", "silent", "on", "long"};
                return s;
            }
            // Begun at step 20 with a draw of 5, the silence ends when next() reaches step 25.
            m_silentUntil = m_steps + m_rng.range(2, 10);
            w = {"fault", "silent", "on"};
            return s;
        case 1: {
            if (m_slowUntil >= 0)
                continue;
            m_slowUntil = m_steps + m_rng.range(3, 12);
            // Mostly a little slow, now and then nearly as slow as the
            // panel waits.
            const int band = m_rng.range(0, 9);
            const int ms = band < 7   ? m_rng.range(1, 150)
                           : band < 9 ? m_rng.range(150, 600)
                                      : m_rng.range(600, 1500);
            w = {"fault", "delay", std::to_string(ms)};
            return s;
        }
        case 2:
            // A fault that is over by itself leaves nothing for next() to undo, so no end is
            // noted.
            w = {"fault", "late-once", std::to_string(m_rng.range(300, 3000))};
            return s;
        case 3:
        case 4:
            w = {"fault", "hangup", std::to_string(m_rng.range(100, 3000))};
            return s;
        case 5:
            w = {"fault", "power-cycle", std::to_string(m_rng.range(200, 2500))};
            return s;
        case 6:
        case 11: // another instrument plugged in its place: drawn twice as often
            // Only one substitute at a time: a single "identity-back" from next() puts the first
            // instrument back.
            if (m_otherUntil >= 0)
                continue;
            m_otherUntil = m_steps + m_rng.range(3, 15);
            m_otherModel = m_rng.chance(50);
            w = {"fault", m_otherModel ? "model" : "serial", m_otherModel ? "X99" : "99999"};
            return s;
        case 7:
            w = {"fault", "garble-once"};
            return s;
        case 8:
            w = {"fault", "truncate-once"};
            return s;
        case 9:
        case 13: { // drawn twice as often: where a read-back meets a fault
            // Inside an exchange: the next line with this header is hit,
            // and often a read-back is asked for at once to meet it.
            if (m_triggerUntil >= 0 || m_silentUntil >= 0 || m_silentUntilMs >= 0)
                continue;
            m_triggerUntil = m_steps + m_rng.range(4, 12);
            const std::string what = m_rng.pick(kTriggerFaults);
            std::string header = m_rng.pick(triggerHeaders());
            // An error line answers a query: a setting's "ok" is spared, and
            // one for the identification is no instrument found.
            while (what == "misfit" && (header == "*IDN?" || header.back() != '?'))
                header = m_rng.pick(triggerHeaders());
            // Gives for instance "fault on :PULS1:DEL? late 1200"; only "late" and "hangup" carry
            // a time after the kind.
            w = {"fault", "on", header, what};
            if (what == "late")
                w.push_back(std::to_string(m_rng.range(300, 3000)));
            else if (what == "hangup")
                w.push_back(std::to_string(m_rng.range(100, 2000)));
            if (m_rng.chance(60)) {
                Step refresh;
                refresh.words = {"refresh"};
                // The queue is empty whenever fault() is called and the trigger has at least four
                // steps to go, so this refresh is the very next step.
                m_queued.push_back(refresh);
            }
            return s;
        }
        case 10:
            // Run or Stop pressed on the instrument itself: only the poll can tell.
            w = {"fault", "run", m_rng.chance(50) ? "on" : "off"};
            return s;
        case 12:
            // A line nobody asked for, between exchanges: the next one must
            // not take it for its reply.
            w = {"fault", "stray"};
            return s;
        default:
            // Moving is done only when the caller asked for it; otherwise another fault is drawn.
            if (!m_with.count("move"))
                continue;
            // Unplugged and back under another number, as USB devices do.
            w = {"fault", "move", std::to_string(m_rng.range(6, 12)),
                 std::to_string(m_rng.range(200, 2500))};
            return s;
        }
    }
}

// Hands out exactly one step a call, from the first branch that applies. When several endings are
// due at once, the others wait for the following calls: the tests use >=, so a passed deadline is
// not missed.
Step Schedule::next()
{
    ++m_steps;
    Step s;
    // Lasting faults end on their own schedule, before anything else.
    if ((m_silentUntil >= 0 && m_steps >= m_silentUntil) ||
        (m_silentUntilMs >= 0 && m_elapsedMs >= m_silentUntilMs)) {
        // Only one of the two deadlines is ever set at a time, and both kinds of silence end with
        // the same step, so both are cleared.
        m_silentUntil = -1;
        m_silentUntilMs = -1;
        s.words = {"fault", "silent", "off"};
    } else if (m_triggerUntil >= 0 && m_steps >= m_triggerUntil) {
        // A trigger not met by then is taken away (and the silence it may
        // have begun ends with it).
        m_triggerUntil = -1;
        s.words = {"fault", "on", "clear"};
    } else if (!m_queued.empty()) {
        // Queued steps go ahead of the end of a slow line or a substitute, so a refresh still
        // meets the conditions it was queued under.
        s = m_queued.front();
        m_queued.pop_front();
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
    // Adds up the planned waits; the long silence in fault() is measured against this sum.
    m_elapsedMs += s.waitMs;
    return s;
}

// Tells from the end of a header how its values are to be compared. The header must come without
// its question mark, as settingHeader() leaves it: ":PULS1:DEL" is Seconds, but ":PULS1:DEL?"
// would fall through to Count, as every header not listed does.
ValueKind kindOf(const std::string &header)
{
    // The tails begin with a colon so that only a whole last part matches: ":PULS2:CMOD" does not
    // end in ":MOD" and needs its own entry.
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

// Takes the text only if all of it is a finite number: "1.5 V", "nan" and "inf" are refused.
bool number(const std::string &text, double *value)
{
    // Without this test an empty text would pass: strtod would stop at once, right on the closing
    // zero.
    if (text.empty())
        return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*value);
}

} // namespace

// Compares by value, so that two ways of writing a number agree: the counts "5" and "5.0" are the
// same. If either text is no number, both must match letter for letter.
bool sameValue(ValueKind kind, const std::string &a, const std::string &b)
{
    if (kind == ValueKind::Token)
        return a == b;
    double x = 0, y = 0;
    if (!number(a, &x) || !number(b, &y))
        return a == b;
    switch (kind) {
    case ValueKind::Seconds:
        // Half a nanosecond absorbs rounding in the text, yet two times one nanosecond apart still
        // differ.
        return std::fabs(x - y) < 0.5e-9;
    case ValueKind::Volts:
        // Half a hundredth: 5.00 and 5.004 agree, 5.00 and 5.01 do not.
        return std::fabs(x - y) < 0.005;
    default:
        return x == y;
    }
}

// Reports a control only if nothing explains what it shows: it differs from the instrument, from
// what was last sent and from what was last read. With 0.002 on the panel, 0.001 in the instrument
// and 0.002 sent, the panel is not blamed. The four maps must write their headers the same way, or
// the lookups miss.
std::vector<Mismatch> compareSettings(const std::map<std::string, PanelValue> &panel,
                                      const std::map<std::string, std::string> &instrument,
                                      const std::map<std::string, std::string> &sent,
                                      const std::map<std::string, std::string> &lastRead)
{
    std::vector<Mismatch> out;
    for (const auto &[header, value] : panel) {
        // A marked control does not claim to show the instrument's value, so it cannot be wrong.
        if (value.marked)
            continue;
        const auto it = instrument.find(header);
        // The instrument holds nothing under this header, so there is nothing to compare with.
        if (it == instrument.end())
            continue;
        const ValueKind kind = kindOf(header);
        if (sameValue(kind, value.text, it->second))
            continue;
        const auto s = sent.find(header);
        if (s != sent.end() && sameValue(kind, value.text, s->second))
            continue;
        const auto r = lastRead.find(header);
        if (r != lastRead.end() && sameValue(kind, value.text, r->second))
            continue;
        out.push_back({header, value.text, it->second});
    }
    return out;
}

// Lists the controls whose value changed, not those merely written differently, as sameValue()
// decides. A header found in only one of the maps is passed over.
std::vector<std::string> changedControls(const std::map<std::string, PanelValue> &before,
                                         const std::map<std::string, PanelValue> &after)
{
    std::vector<std::string> out;
    for (const auto &[header, value] : after) {
        const auto it = before.find(header);
        if (it != before.end() && !sameValue(kindOf(header), it->second.text, value.text))
            out.push_back(header);
    }
    return out;
}

// Counts all the marks but names just the first four, to keep the message short: six marks return
// 6 and add four headers. The names are appended to *which, which may be null and is not emptied
// first.
int notReadMarks(const std::map<std::string, PanelValue> &panel, std::string *which)
{
    int n = 0;
    for (const auto &[header, value] : panel) {
        if (!value.notRead)
            continue;
        // The count must stay the first operand, so that it goes up even when no names are wanted.
        if (++n <= 4 && which)
            *which += (n > 1 ? " " : "") + header;
    }
    return n;
}

// Brings a query and a setting to one key: ":puls1:del 0.002" and ":PULS1:DEL?" both give
// ":PULS1:DEL". A line without a space is taken whole.
std::string settingHeader(const std::string &line)
{
    std::string h = line.substr(0, line.find(' '));
    if (!h.empty() && h.back() == '?')
        h.pop_back();
    for (char &c : h)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // This header comes in two spellings; both must end up under one key.
    return h == ":PULS0:EXT:MOD" ? ":PULS0:EXT:MODE" : h;
}

// Notes each line the instrument got, so that spoiled() can later find it by its index.
void SpoiledReadWatch::received(long index, const std::string &line, bool inReadBack)
{
    const std::string header = settingHeader(line);
    // Asked or set again: what it shows now is that line's business.
    m_owed.erase(header);
    m_lines.push_back({index, header, inReadBack});
    // Only the latest kKeep lines are held; for an index that has dropped out, spoiled() answers
    // false.
    if (m_lines.size() > kKeep)
        m_lines.pop_front();
}

// Called when the reply to the line with this index was spoiled. Returns true if the control now
// owes a "not read" mark, which takes two things: the line belonged to a read-back, and no later
// line has the same header.
bool SpoiledReadWatch::spoiled(long index)
{
    auto it = std::find_if(m_lines.begin(), m_lines.end(),
                           [index](const Line &l) { return l.index == index; });
    if (it == m_lines.end() || !it->inReadBack)
        return false;
    const std::string header = it->header;
    // Starts behind the line found. A later line with this header decides what the control shows,
    // so the spoiled reply no longer counts.
    for (++it; it != m_lines.end(); ++it)
        if (it->header == header)
            return false;
    m_owed.insert(header);
    return true;
}

// Checks the controls that owe a mark, either those with words or those with numbers, as the flag
// says. The other sort stays owed for a call with the flag the other way. Each control looked at
// is struck off, marked or not, so one spoiled reply is reported at most once.
std::string SpoiledReadWatch::judge(const std::map<std::string, PanelValue> &panel, bool words)
{
    std::string unmarked;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if ((kindOf(*it) == ValueKind::Token) != words) {
            ++it;
            continue;
        }
        const auto p = panel.find(*it);
        if (p == panel.end()) { // no control for it (the identification)
            it = m_owed.erase(it);
            continue;
        }
        if (!p->second.notRead)
            unmarked += (unmarked.empty() ? "" : ", ") + *it + " shows " + p->second.text;
        it = m_owed.erase(it); // judged once
    }
    if (unmarked.empty())
        return {};
    return "a read-back's reply was spoiled and its control is not hatched: " + unmarked;
}

// Recognises a read-back by its queries coming in their fixed order; m_at is the place of the one
// expected next. The first alone proves nothing, as the probe asks it too, so Started is told at
// the second. A foreign line drops the match, and m_lastIn says whether the latest line belonged
// to it.
ReadBackSpotter::Seen ReadBackSpotter::received(const std::string &line)
{
    if (m_queries.empty())
        return Seen::Nothing;
    m_lastIn = m_at < m_queries.size() && line == m_queries[m_at];
    if (m_lastIn) {
        ++m_at;
    } else {
        // The probe asks the identification too: a new start.
        m_at = line == m_queries[0] ? 1 : 0;
        m_lastIn = m_at == 1;
        return Seen::Nothing;
    }
    if (m_at == m_queries.size()) {
        m_at = 0;
        return Seen::Complete;
    }
    return m_at == 2 ? Seen::Started : Seen::Nothing;
}

void RecoveryWatch::disturbed(long long nowMs)
{
    m_disturbed = nowMs;
}

void RecoveryWatch::linkLost(long long nowMs)
{
    // The first loss stands until a read-back settles it; later losses do not move the time.
    if (m_owedSince < 0)
        m_owedSince = nowMs;
}

void RecoveryWatch::readBackStarted(long long nowMs, long line)
{
    // The time shows whether the read-back began after the loss, the line whether a reply was
    // spoiled since.
    m_readBackStart = nowMs;
    m_readBackLine = line;
}

void RecoveryWatch::readBackComplete(long long nowMs)
{
    // It began after the link was lost: it read what the instrument holds now.
    if (m_owedSince >= 0 && m_readBackStart >= m_owedSince && nowMs >= m_owedSince)
        m_owedSince = -1;
}

// Gives the panel a bounded time to recover once the instrument answers again, then lists
// everything still missing in one message.
std::string RecoveryWatch::observe(long long nowMs, bool available, int delayMs, const Face &face)
{
    if (!available) {
        // An instrument that is away excuses the panel, and the time starts afresh when it comes
        // back.
        m_availableSince = -1;
        return {};
    }
    if (m_availableSince < 0)
        m_availableSince = nowMs;
    // The wait runs from the latest of the three, so a new disturbance grants the full bound
    // again, and a lasting fault is reported once per bound instead of at every call.
    const long long since = std::max({m_availableSince, m_disturbed, m_reported});
    const int bound = boundMs(delayMs) + (face.elsewhere ? elsewhereMs : 0);
    if (nowMs - since <= bound)
        return {};
    std::string missing;
    const auto add = [&missing](const std::string &what) {
        missing += (missing.empty() ? "" : "; ") + what;
    };
    if (!face.connected)
        add("not connected");
    if (face.locked)
        add("locked");
    if (m_owedSince >= 0)
        add("no read-back since the link went");
    // A reply spoiled since the last read-back began leaves its mark until
    // the next read-back: not owed by the panel on its own.
    const bool spoiled = m_spoiledLine >= m_readBackLine;
    if (face.notRead > 0 && !spoiled)
        add(std::to_string(face.notRead) + " controls hatched not read (" + face.which + ")");
    if (missing.empty())
        return {};
    m_reported = nowMs;
    // This counts from the return of the instrument, not from the start of the wait, so it can be
    // much longer than the bound beside it.
    return "the instrument answers again for " + std::to_string((nowMs - m_availableSince) / 1000) +
           " s (bound " + std::to_string(bound / 1000) + " s) and the panel is " + missing;
}

// Another model may be asked who it is and nothing more. Another serial may get queries freely,
// and is protected only from settings sent back to it before the operator said yes.
std::string judgeIdentity(const std::string &line, Who who, bool sendingBack, bool yesGiven)
{
    if (who == Who::OtherModel && line != "*IDN?")
        return "another model received " + line;
    // A line that does not end in a question mark changes something; an empty line does not count.
    const bool setting = !line.empty() && line.back() != '?';
    if (who == Who::OtherSerial && sendingBack && setting && !yesGiven)
        return "another serial received a setting sent back without a yes: " + line;
    return {};
}

// Reports a panel that should be polling but whose poll count stands still. Each new poll, and
// each moment in which none is due, starts the wait again.
std::string PollWatch::observe(long long nowMs, bool eligible, long polls, int delayMs,
                               long exchanges)
{
    // A long gap between two calls, or many exchanges since the last one, means the event loop was
    // busy and could not poll. That time is not held against the panel.
    const bool loopHeld = (m_seen >= 0 && nowMs - m_seen > heldLoopMs) ||
                          exchanges - m_exchanges > bulkExchanges;
    m_seen = nowMs;
    m_exchanges = exchanges;
    if (!eligible || polls != m_polls || loopHeld) {
        m_since = nowMs;
        m_polls = polls;
        return {};
    }
    // Counting from the last report too keeps the same silence from being reported at each call.
    const long long gap = nowMs - std::max(m_since, m_reported);
    // A slow instrument stretches the polls themselves, so its delay is added for each exchange of
    // a poll; the cast keeps the product from overflowing an int.
    const long long allowed = limitMs + marginMs + (long long)exchangesPerPoll * delayMs;
    if (gap <= allowed)
        return {};
    m_reported = nowMs;
    return "connected and not locked, no status poll for " + std::to_string(gap) + " ms (allowed " +
           std::to_string(allowed) + " ms)";
}

// Notes the line even when it is a violation, since the instrument will receive it all the same
// and must find it in the ledger.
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

// Matches lines in the order they were sent. After A, B and C, receiving B strikes off A and B; a
// second B, or a late A, is then reported unless it was sent again.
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

// Measures the disagreement in polls, since the panel learns the state only by polling. If it is
// first seen at poll 10, polls 11 and 12 are still allowed and 13 is reported, and so is each
// later call until the two agree or the link goes.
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

// Judges one stall of the event loop by the work done during it, and keeps nothing between calls.
std::string StallJudge::judge(int stallMs, int exchanges, bool firstTimeout, int delayMs) const
{
    if (stallMs <= limitMs)
        return {};
    // With no exchange and no timeout to explain it, the stall is measured against the idle limit,
    // where that is the larger one.
    if (exchanges == 0 && !firstTimeout && stallMs <= std::max(limitMs, idleLimitMs))
        return {};
    // What the exchanges themselves may take: the instrument's delay each,
    // and a bulk operation's own cost per line.
    long long allowed = limitMs + (long long)exchanges * delayMs;
    // Four exchanges at a delay of 150 ms add 600 ms to the limit. The cost per line is added only
    // above bulkExchanges, and then for all the exchanges, not just those beyond it.
    if (exchanges > bulkExchanges)
        allowed += (long long)exchanges * perExchangeMs;
    // Waiting in vain for one reply takes the full response time, and only a first timeout is
    // excused.
    if (firstTimeout)
        allowed += responseTimeMs;
    if (stallMs <= allowed)
        return {};
    return "event-loop stall of " + std::to_string(stallMs) + " ms (" + std::to_string(exchanges) +
           " exchanges" + (firstTimeout ? ", one timeout" : "") + ", allowed " +
           std::to_string(allowed) + " ms)";
}

// The first call sets the baseline, which is not moved afterwards, so even slow growth adds up
// until it shows. Memory is looked at first: if both have grown too far, only memory is named.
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
