#pragma once

#include "simulator/SimSettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace sim
{

/// What the simulated instrument says about itself and how it starts.
struct SimConfig {
    QByteArray maker = "VTL";
    QByteArray model = "K40";
    QByteArray serial = "40123";
    QByteArray firmware = "2.1.0";
    QByteArray fpga = "1.3.2";
    int resolution = 0; ///< 4 or 5 forces the reported resolution; 0 keeps the stored one (4 ns)
    int fault = 0;      ///< what "*ERS?" reports
    bool echo = false;  ///< both command echo switches on at power up
    QString statePath;  ///< file of settings and slots kept across runs; empty: none
    double triggerPeriod = 1e-3; ///< period of the signal on the trigger input, 0 for none
};

/**
 * The K40 instrument without its serial line: settings, storage slots, run
 * state, shot counter, period counter, fault status and the command echo.
 * Feed it one received line at a time. Not thread-safe; the server calls it
 * from its loop thread only.
 *
 * Replies: a query answers its value, a setting or action "ok", an empty line
 * "ok"; anything refused answers "?<code> <text>" (see SimError).
 */
class SimInstrument
{
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    explicit SimInstrument(const SimConfig &config = {});

    /// Handles one line (its terminator removed) and returns the reply
    /// without its CR.
    QByteArray handleLine(const QByteArray &line);
    /// Handles one line and returns every byte the instrument sends back:
    /// the echo of the line when an echo switch is on, then the reply and CR.
    QByteArray respond(const QByteArray &line);

    bool echoEnabled() const { return m_usbEcho || m_blueEcho; }
    bool running() const { return m_running; }
    /// The reply the query of a stored setting would give; empty for an unknown header.
    QByteArray setting(const QByteArray &header) const;
    /// Replaces the time source (steady clock by default); tests step time by hand.
    void setClock(Clock clock);
    /// Switched off and on: settings back to the defaults, output stopped,
    /// counters cleared, echo as at power up; slots and identity kept.
    void powerCycle();
    /// Answers the identification with another serial number or model.
    void setSerial(const QByteArray &serial) { m_config.serial = serial; }
    void setModel(const QByteArray &model) { m_config.model = model; }
    /// Run or Stop pressed on the instrument itself: no line tells the panel.
    void pressRunKey(bool on) { setRunning(on); }
    /// The whole state: every setting as its query reply, the run state,
    /// the counters and the identity.
    QJsonObject dump();
    /// Last failure to read or write the state file; empty when none.
    QString stateError() const { return m_stateError; }

private:
    struct Reply;
    Reply dispatch(const QByteArray &header, bool query, const QByteArray &arg);
    Reply storedSetting(const SettingDef &def, bool query, const QByteArray &arg);
    Reply action(const QByteArray &header, bool query, const QByteArray &arg, bool *known);
    void setRunning(bool on);
    void advance();
    std::uint64_t pulseInterval() const;
    std::uint64_t pulsesPerRun() const;
    QByteArray measuredPeriod();
    qint64 value(const char *header) const { return m_current.value(header); }
    void loadState();
    void saveState();

    SimConfig m_config;
    SettingsTable m_table;
    SettingsRecord m_current;
    std::array<SettingsRecord, 7> m_slots; // 0 holds the defaults
    bool m_usbEcho = false;
    bool m_blueEcho = false;
    QString m_stateError;

    Clock m_clock;
    std::chrono::nanoseconds m_lastTick{0};
    bool m_running = false;
    std::uint64_t m_residualNs = 0;
    std::uint64_t m_runPulses = 0;
    std::uint64_t m_shots = 0;
    std::chrono::nanoseconds m_periodCounterStart{0};
    QByteArray m_latchedPeriod;
    std::uint64_t m_periodReadings = 0;
};

/// Error codes of the "?<code> <text>" reply.
enum class SimError {
    UnknownCommand = 1,
    BadArgument = 2,
    OutOfRange = 3,
    NoQuery = 4,
    LineTooLong = 5,
    QueryOnly = 6,
};

/// The reply line for an error, e.g. "?1 unknown command".
QByteArray errorReply(SimError error);

} // namespace sim
