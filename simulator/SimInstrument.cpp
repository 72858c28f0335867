/*
 * Answers command lines the way a pulse generator would, keeping its settings, run state and shot
 * counter between lines. A line goes from handleLine to dispatch, which tries the fixed actions
 * first and the settings table second; a reply marked as changed makes the state file be
 * rewritten. No timer runs: advance works out the pulses from the time that has passed.
 * handleLine, setRunning, powerCycle and dump call it first, so that this time is counted under
 * the old conditions before anything is changed or reported.
 */
#include "simulator/SimInstrument.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim
{

namespace
{

using std::chrono::nanoseconds;

// Stands for an interval that never elapses and for a run without a pulse limit; saturatingAdd
// also stops here.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// The shot counter sticks at this value, the largest 32-bit unsigned number, instead of wrapping
// to zero.
constexpr std::uint64_t kCounterMax = 4294967295ULL;
constexpr const char *kStateFormat = "vtlk40-sim state 1";

enum class Act {
    Idn,
    Ers,
    Sav,
    Rcl,
    Run,
    ShotCount,
    ShotClear,
    PeriodRead,
    PeriodClear,
    SyncUpdate,
    UsbEcho,
    BlueEcho
};

// Headers that are not stored settings: which forms each accepts.
struct ActionDef {
    const char *header;
    Act act;
    bool query;
    bool set;
    bool argument;
};

constexpr ActionDef kActions[] = {
    {"*IDN", Act::Idn, true, false, false},
    {"*ERS", Act::Ers, true, false, false},
    {"*SAV", Act::Sav, false, true, true},
    {"*RCL", Act::Rcl, false, true, true},
    {":PULS0:STAT", Act::Run, true, true, true},
    {":PULS0:COUN:COUN", Act::ShotCount, true, false, false},
    {":PULS0:COUN:CL", Act::ShotClear, false, true, false},
    {":PULS0:EXTP:PER", Act::PeriodRead, true, false, false},
    {":PULS0:EXTP:CL", Act::PeriodClear, false, true, false},
    {":SYST:UPD:EX", Act::SyncUpdate, false, true, false},
    {":SYST:COMM:USB:ECH", Act::UsbEcho, true, true, true},
    {":SYST:COMM:BLUE:ECH", Act::BlueEcho, true, true, true},
};

// Settings written under a second header; the query keeps the first one only.
constexpr struct {
    const char *alias;
    const char *header;
} kSetAliases[] = {{":PULS0:EXT:MOD", ":PULS0:EXT:MODE"}};

// Token indexes of the external mode table.
enum ExtMode { ExtDisabled = 0, ExtTriggered = 1, ExtGated = 2, ExtReArm = 3 };
enum SystemMode { ModeNormal = 0, ModeSingle = 1, ModeBurst = 2, ModeDutyCycle = 3 };

const ActionDef *findAction(const QByteArray &header)
{
    for (const ActionDef &a : kActions)
        if (header == a.header)
            return &a;
    return nullptr;
}

// Accepts slots from first to 6: saving passes 1, so slot 0 with the defaults cannot be
// overwritten, while recalling passes 0. On failure slot is left untouched.
bool parseSlot(const QByteArray &arg, int first, int *slot)
{
    bool ok = false;
    const int n = arg.toInt(&ok);
    if (!ok || n < first || n > 6)
        return false;
    *slot = n;
    return true;
}

// On-pulses among the first x pulses of a duty cycle of `on` pulses on, `off` off.
std::uint64_t onPulsesBefore(std::uint64_t x, std::uint64_t on, std::uint64_t off)
{
    // With 3 on and 2 off, the first 7 pulses hold one full cycle of 3 and 2 more on-pulses, so 5.
    // The sum of on and off must not be zero, as it is the divisor.
    const std::uint64_t cycle = on + off;
    return (x / cycle) * on + std::min(x % cycle, on);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return b > kNever - a ? kNever : a + b;
}

} // namespace

// Built from the text alone it leaves changed false; handleLine writes the state file only when it
// is true.
struct SimInstrument::Reply {
    QByteArray text;
    bool changed = false;
};

QByteArray errorReply(SimError error)
{
    // Indexed by the SimError number, so the order has to follow the enum; the first entry fills
    // index 0, which no SimError value uses. OutOfRange gives "?3 value out of range".
    static const char *const texts[] = {"",
                                        "unknown command",
                                        "missing or malformed argument",
                                        "value out of range",
                                        "no query form",
                                        "line too long",
                                        "query only"};
    return '?' + QByteArray::number(int(error)) + ' ' + texts[int(error)];
}

SimInstrument::SimInstrument(const SimConfig &config)
    : m_config(config), m_table(config.resolution), m_clock([] {
          return std::chrono::duration_cast<nanoseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      })
{
    // The order matters: settings and slots get the defaults first, so a missing file or slot
    // leaves them in place, then the file is read, and a forced resolution comes last to win over
    // the stored one.
    m_current = m_table.defaults();
    m_slots.fill(m_current);
    loadState();
    if (config.resolution == 4 || config.resolution == 5)
        m_current.insert(":PULS0:RES", config.resolution);
    m_usbEcho = m_blueEcho = config.echo;
    m_lastTick = m_periodCounterStart = m_clock();
    // Auto start: the instrument starts its output on power up.
    if (value(":SYST:AUT") == 1)
        setRunning(true);
}

void SimInstrument::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Two clocks may have unrelated origins, so both reference points move to the new one;
    // otherwise the gap between them would count as elapsed time.
    m_lastTick = m_periodCounterStart = m_clock();
}

QByteArray SimInstrument::setting(const QByteArray &header) const
{
    const SettingDef *def = m_table.find(header.toUpper());
    return def ? SettingsTable::format(*def, m_current.value(def->header)) : QByteArray();
}

// The echo switches are read before the line is handled, so the line that turns the echo off is
// still echoed and the one that turns it on is not.
QByteArray SimInstrument::respond(const QByteArray &line)
{
    // The echo goes out as the characters arrive, before the line is acted on.
    QByteArray out = echoEnabled() ? line + "\r\n" : QByteArray();
    out += handleLine(line);
    out += '\r';
    return out;
}

QByteArray SimInstrument::handleLine(const QByteArray &line)
{
    advance();
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return "ok";
    qsizetype split = 0;
    while (split < text.size() && text[split] != ' ' && text[split] != '\t')
        ++split;
    QByteArray header = text.left(split).toUpper();
    const QByteArray arg = text.mid(split).trimmed();
    const bool query = header.endsWith('?');
    if (query) {
        header.chop(1);
        // A query with an argument is refused here, before the lookup, so even an unknown header
        // then gets error 2 rather than 1.
        if (!arg.isEmpty())
            return errorReply(SimError::BadArgument);
    }
    const Reply reply = dispatch(header, query, arg);
    if (reply.changed)
        saveState();
    return reply.text;
}

SimInstrument::Reply SimInstrument::dispatch(const QByteArray &header, bool query,
                                             const QByteArray &arg)
{
    bool known = false;
    Reply r = action(header, query, arg, &known);
    if (known)
        return r;
    if (const SettingDef *def = m_table.find(header))
        return storedSetting(*def, query, arg);
    if (!query)
        for (const auto &a : kSetAliases)
            if (header == a.alias)
                return storedSetting(*m_table.find(a.header), query, arg);
    return {errorReply(SimError::UnknownCommand)};
}

SimInstrument::Reply SimInstrument::storedSetting(const SettingDef &def, bool query,
                                                  const QByteArray &arg)
{
    if (query)
        return {SettingsTable::format(def, m_current.value(def.header))};
    qint64 v = 0;
    switch (m_table.parse(def, arg, m_current, &v)) {
    case ParseResult::Malformed:
        return {errorReply(SimError::BadArgument)};
    case ParseResult::OutOfRange:
        return {errorReply(SimError::OutOfRange)};
    case ParseResult::Ok:
        break;
    }
    // Counting restarts under new conditions, as the hardware's does.
    if (def.header.startsWith(":PULS0:EXTP:")) {
        m_periodCounterStart = m_clock();
        m_latchedPeriod.clear();
    }
    m_current.insert(def.header, v);
    return {"ok", true};
}

SimInstrument::Reply SimInstrument::action(const QByteArray &header, bool query,
                                           const QByteArray &arg, bool *known)
{
    const ActionDef *a = findAction(header);
    *known = a != nullptr;
    if (!a)
        return {};
    if (query && !a->query)
        return {errorReply(SimError::NoQuery)};
    if (!query && !a->set)
        return {errorReply(SimError::QueryOnly)};
    // True in both wrong cases: an argument is required but absent, or present but not accepted.
    // "*SAV" alone and ":PULS0:COUN:CL 1" both get error 2.
    if (!query && a->argument == arg.isEmpty())
        return {errorReply(SimError::BadArgument)};

    bool on = false;
    int slot = 0;
    switch (a->act) {
    case Act::Idn:
        return {m_config.maker + ',' + m_config.model + ',' + m_config.serial + ',' +
                m_config.firmware + '-' + m_config.fpga};
    case Act::Ers:
        return {QByteArray::number(m_config.fault)};
    case Act::Sav:
        if (!parseSlot(arg, 1, &slot))
            return {errorReply(SimError::OutOfRange)};
        m_slots[size_t(slot)] = m_current;
        return {"ok", true};
    case Act::Rcl:
        if (!parseSlot(arg, 0, &slot))
            return {errorReply(SimError::OutOfRange)};
        m_current = m_slots[size_t(slot)];
        return {"ok", true};
    case Act::Run:
        if (query)
            return {m_running ? "1" : "0"};
        if (!parseFlag(arg, &on))
            return {errorReply(SimError::BadArgument)};
        setRunning(on);
        return {"ok"};
    case Act::ShotCount:
        return {QByteArray::number(qulonglong(std::min(m_shots, kCounterMax)))};
    case Act::ShotClear:
        m_shots = 0;
        return {"ok"};
    case Act::PeriodRead:
        return {measuredPeriod()};
    case Act::PeriodClear:
        m_periodCounterStart = m_clock();
        m_latchedPeriod.clear();
        return {"ok"};
    case Act::SyncUpdate:
        return {"ok"};
    case Act::UsbEcho:
    case Act::BlueEcho: {
        bool &echo = a->act == Act::UsbEcho ? m_usbEcho : m_blueEcho;
        if (query)
            return {echo ? "1" : "0"};
        if (!parseFlag(arg, &on))
            return {errorReply(SimError::BadArgument)};
        echo = on;
        return {"ok"};
    }
    }
    return {errorReply(SimError::UnknownCommand)};
}

void SimInstrument::setRunning(bool on)
{
    advance();
    // A run in progress is not restarted by another start; it keeps its phase and pulse count.
    // Since advance has just run, a burst that has reached its end counts as stopped and starts
    // anew.
    if (on && !m_running) {
        m_running = true;
        m_runPulses = 0;
        // The first pulse leaves at the start.
        const std::uint64_t interval = pulseInterval();
        // Preloading one whole interval makes the advance below find one pulse at once and leave a
        // remainder of zero. Without a trigger signal nothing is preloaded, as no pulse is due.
        m_residualNs = interval == kNever ? 0 : interval;
        advance();
    } else if (!on) {
        m_running = false;
    }
}

std::uint64_t SimInstrument::pulseInterval() const
{
    const auto period = std::uint64_t(value(":PULS0:PER"));
    const auto trigger = std::uint64_t(std::llround(m_config.triggerPeriod * 1e9));
    switch (value(":PULS0:EXT:MODE")) {
    case ExtTriggered:
    case ExtReArm:
        return trigger > 0 ? trigger : kNever;
    case ExtGated:
        // The gate is taken as open half of the time.
        return 2 * period;
    default:
        return period;
    }
}

std::uint64_t SimInstrument::pulsesPerRun() const
{
    const qint64 ext = value(":PULS0:EXT:MODE");
    if (ext == ExtTriggered || ext == ExtReArm)
        return kNever; // every trigger starts the sequence again
    switch (value(":PULS0:MOD")) {
    case ModeSingle:
        return 1;
    case ModeBurst:
        return std::uint64_t(value(":PULS0:BCO"));
    case ModeDutyCycle:
        if (value(":PULS0:CCO") == 0)
            return kNever;
        // Off pulses are included because they take up time too: 2 cycles of 3 on and 2 off make
        // 10 pulse periods, of which advance counts 6 as shots.
        return std::uint64_t(value(":PULS0:CCO")) *
               std::uint64_t(value(":PULS0:PCO") + value(":PULS0:OCO"));
    default:
        return kNever;
    }
}

void SimInstrument::advance()
{
    const nanoseconds now = m_clock();
    // A clock that steps back counts as no time at all; the plain difference would turn into a
    // huge unsigned number.
    const auto elapsed = std::uint64_t(std::max<qint64>(0, (now - m_lastTick).count()));
    m_lastTick = now;
    if (!m_running)
        return;
    const std::uint64_t interval = pulseInterval();
    if (interval == kNever || interval == 0)
        return;
    m_residualNs = saturatingAdd(m_residualNs, elapsed);
    std::uint64_t pulses = m_residualNs / interval;
    // The remainder is carried into the next call, so frequent calls lose no time: with an
    // interval of 1000, a remainder of 300 and 2900 elapsed give 3 pulses and leave 200.
    m_residualNs %= interval;
    const std::uint64_t perRun = pulsesPerRun();
    // The limit may have dropped below the pulses already sent, for example when a burst of 10 is
    // chosen after 50; nothing is left then and the run ends.
    const std::uint64_t left = perRun > m_runPulses ? perRun - m_runPulses : 0;
    const bool finished = pulses >= left;
    pulses = std::min(pulses, left);

    std::uint64_t counted = pulses;
    if (value(":PULS0:MOD") == ModeDutyCycle) {
        const auto on = std::uint64_t(value(":PULS0:PCO"));
        const auto off = std::uint64_t(value(":PULS0:OCO"));
        // The difference of two totals stays right when a call starts or ends in the middle of a
        // cycle. With 3 on and 2 off, going from 2 pulses to 6 counts 4 - 2 = 2.
        counted =
            onPulsesBefore(m_runPulses + pulses, on, off) - onPulsesBefore(m_runPulses, on, off);
    }
    m_runPulses = saturatingAdd(m_runPulses, pulses);

    const qint64 source = value(":PULS0:COUN:SOUR");
    const bool sourceActive =
        source == 0 || m_current.value(":PULS" + QByteArray::number(source) + ":STAT") == 1;
    if (value(":PULS0:COUN:STAT") == 1 && sourceActive)
        m_shots = std::min(saturatingAdd(m_shots, counted), kCounterMax);

    if (finished && perRun != kNever) {
        m_running = false;
        m_residualNs = 0;
    }
}

QByteArray SimInstrument::measuredPeriod()
{
    const double trigger = m_config.triggerPeriod;
    const qint64 averaged = value(":PULS0:EXTP:NCOU");
    if (value(":PULS0:EXTP:STAT") != 1 || trigger <= 0)
        return "0";
    // With a trigger period of 0.001 and 10 periods to average, a reading needs 0.01 seconds since
    // the restart; until then the answer is "0".
    const double needed = trigger * double(averaged);
    if (std::chrono::duration<double>(m_clock() - m_periodCounterStart).count() < needed)
        return "0"; // not enough periods seen since the counter was (re)started
    // Unless this setting is 1, the first reading is held and repeated until the counter is
    // cleared, an external period setting is written or the power is cycled.
    if (value(":PULS0:EXTP:AUT") != 1 && !m_latchedPeriod.isEmpty())
        return m_latchedPeriod;
    // A real input wanders a little; averaging more periods steadies it.
    const std::uint64_t x = (++m_periodReadings * 6364136223846793005ULL + 1442695040888963407ULL);
    // The top 53 bits, as many as a double holds exactly, become a fraction from -0.5 up to but
    // not including 0.5. It depends on the reading number alone, so a fresh instance repeats the
    // same sequence.
    const double unit = double(x >> 11) / double(1ULL << 53) - 0.5;
    const double jitter = 2e-4 * unit / std::sqrt(double(averaged));
    m_latchedPeriod = QByteArray::number(trigger * (1.0 + jitter), 'E', 6);
    return m_latchedPeriod;
}

void SimInstrument::powerCycle()
{
    advance();
    const qint64 resolution = value(":PULS0:RES");
    m_current = m_table.defaults();
    // The resolution is the hardware's, not a setting that power resets.
    m_current.insert(":PULS0:RES", resolution);
    setRunning(false);
    // Cleared after setRunning, because the advance in there could still add shots.
    m_shots = 0;
    m_latchedPeriod.clear();
    m_periodCounterStart = m_clock();
    m_usbEcho = m_blueEcho = m_config.echo;
    saveState();
    if (value(":SYST:AUT") == 1)
        setRunning(true);
}

QJsonObject SimInstrument::dump()
{
    advance();
    QJsonObject root;
    root.insert("settings", m_table.toJson(m_current));
    root.insert("running", m_running);
    root.insert("shots", double(std::min(m_shots, kCounterMax)));
    root.insert("usbEcho", m_usbEcho);
    root.insert("blueEcho", m_blueEcho);
    root.insert("maker", QString::fromLatin1(m_config.maker));
    root.insert("model", QString::fromLatin1(m_config.model));
    root.insert("serial", QString::fromLatin1(m_config.serial));
    return root;
}

// A file that does not exist sets no error; one that cannot be opened or has another format sets
// m_stateError. In all these cases the defaults from the constructor stay.
void SimInstrument::loadState()
{
    if (m_config.statePath.isEmpty())
        return;
    QFile f(m_config.statePath);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        m_stateError = f.errorString();
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject() || doc.object().value("format").toString() != kStateFormat) {
        m_stateError = QStringLiteral("not a simulator state file: ") + m_config.statePath;
        return;
    }
    const QJsonObject root = doc.object();
    m_current = m_table.fromJson(root.value("settings").toObject());
    const QJsonObject slotObjects = root.value("slots").toObject();
    for (int n = 1; n <= 6; ++n)
        if (slotObjects.contains(QString::number(n)))
            m_slots[size_t(n)] = m_table.fromJson(slotObjects.value(QString::number(n)).toObject());
}

void SimInstrument::saveState()
{
    if (m_config.statePath.isEmpty())
        return;
    QJsonObject slotObjects;
    for (int n = 1; n <= 6; ++n)
        slotObjects.insert(QString::number(n), m_table.toJson(m_slots[size_t(n)]));
    QJsonObject root;
    root.insert("format", kStateFormat);
    root.insert("settings", m_table.toJson(m_current));
    root.insert("slots", slotObjects);
    // Written beside and renamed over, so an interrupted run never leaves half a file.
    QSaveFile f(m_config.statePath);
    // The rename in commit happens only if opening and writing succeeded. A failure does not alter
    // the reply to the command; it is kept for stateError until a later save succeeds.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson()) < 0 || !f.commit())
        m_stateError = f.errorString();
    else
        m_stateError.clear();
}

} // namespace sim
