#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

/**
 * The instrument's command language in one place: every header the front panel
 * sets or the read-back asks, the text form of every argument, the token tables
 * and the order of the read-back queries.
 *
 * A query is the header alone (QueryResponse and friends append "?"); a
 * setting is header + " " + argument. Channel headers are ":PULS" + n + suffix
 * with n = 1..6 for channels A..F; ":PULS0" is the system timer T0.
 */

/// Word tables; the index of a word is the item of its front-panel list.
enum class TokenSet {
    SystemMode,      ///< Continuous, Single Shot, Burst, Duty Cycle = NORM, SING, BURS, DCYC
    ChannelMode,     ///< as SystemMode, item 0 captioned "Normal"
    ExternalMode,    ///< DIS, TRIG, GAT, REARM
    TriggerEdge,     ///< FALL, RIS
    GatePolarity,    ///< LOW, HIGH
    ChannelGateMode, ///< DIS, LOW, HIGH
    ChannelPolarity, ///< INV, NORM; the reply "COMP" also reads as 0
    CounterSource,   ///< T0, CHA .. CHF
    ClockInput,      ///< SYS, 10 .. 100
    ClockOutput,     ///< T0, 10 .. 100
    SyncSource,      ///< T0, CHA .. CHH for source numbers 0..8
    Resolution,      ///< "4ns" = 4, "5ns" = 5 (set as a word, read back as an integer)
};

/// Number of words in a table.
int tokenCount(TokenSet set);
/// The word of item `index`; empty when the index names no item.
QString tokenAt(TokenSet set, int index);
/// The item of a reply word, compared exactly (upper case); empty when unknown.
std::optional<int> tokenIndex(TokenSet set, QStringView reply);
/// The front-panel captions of a table, in item order.
QStringList tokenCaptions(TokenSet set);

/// Text form of a setting's argument.
enum class ArgKind {
    None,          ///< the header alone
    Seconds,       ///< nine decimals: "0.000000250"
    Volts,         ///< two decimals: "2.50"
    Count,         ///< rounded half to even, signed 32-bit decimal
    UnsignedCount, ///< rounded half to even, 0 .. 4294967295
    ZeroOne,       ///< "0" or "1"
    OnOff,         ///< "OFF" or "ON"
    Token,         ///< a word of the command's TokenSet, chosen by item index
    Mask,          ///< decimal 0..63, bit 0 = output A
};

/// The query operation the read-back uses for a header.
enum class QueryKind { None, Int, Int64, Float, Response };

/// Value form of a settings-image line.
enum class ImageForm {
    None,
    Integer,         ///< signed decimal
    UnsignedInteger, ///< 0 .. 4294967295
    General,         ///< formatGeneral: 2.5E-7, 0.001
    ReplyText,       ///< the instrument's reply as received
};

/// One row of the command tables.
struct CommandInfo {
    const char *queryHeader;   ///< asked by read-back and written in the image
    const char *settingHeader; ///< sent by the front-panel handler
    ArgKind argument;
    QueryKind query;
    ImageForm image;
    TokenSet tokens;     ///< meaningful only when argument is ArgKind::Token
    const char *control; ///< front-panel control (array name for channels)
};

/// System timer and instrument settings, in read-back order.
enum class SystemCmd {
    Resolution,         ///< :PULS0:RES
    PeriodCounterState, ///< :PULS0:EXTP:STAT (ON/OFF; read and imaged as 0/1)
    PeriodCounterAuto,  ///< :PULS0:EXTP:AUT (ON/OFF)
    PeriodsToAverage,   ///< :PULS0:EXTP:NCOU
    ShotCounterState,   ///< :PULS0:COUN:STAT
    ShotCounterSource,  ///< :PULS0:COUN:SOUR
    SyncUpdateAuto,     ///< :SYST:UPD:AUTO
    CycleCount,         ///< :PULS0:CCO
    Period,             ///< :PULS0:PER
    BurstCount,         ///< :PULS0:BCO (unsigned)
    Mode,               ///< :PULS0:MOD
    DutyOnCount,        ///< :PULS0:PCO (unsigned)
    DutyOffCount,       ///< :PULS0:OCO (unsigned)
    ExtMode,            ///< asked as :PULS0:EXT:MODE, set as :PULS0:EXT:MOD
    ExtLevel,           ///< :PULS0:EXT:LEV
    ExtEdge,            ///< :PULS0:EXT:EDG
    ExtPolarity,        ///< :PULS0:EXT:POL
    AutoStart,          ///< :SYST:AUT
    ClockInput,         ///< :PULS0:ICL
    ClockOutput,        ///< :PULS0:OCL
};

/// Per-channel settings (header suffixes after ":PULS" n), in read-back order.
enum class ChannelCmd {
    Enable,       ///< :STAT
    Delay,        ///< :DEL
    Width,        ///< :WIDT
    Amplitude,    ///< :OUTP:AMPL
    Mode,         ///< :CMOD
    BurstCount,   ///< :BCO
    DutyOnCount,  ///< :PCO
    DutyOffCount, ///< :OCO
    SyncSource,   ///< :SYNC (argument: source number 0..8)
    Polarity,     ///< :POL
    WaitCount,    ///< :WCO
    GateMode,     ///< :CGAT
    Mux,          ///< :MUX
};

/// The 20 system queries of a read-back, in order.
inline constexpr std::array<SystemCmd, 20> kSystemReadBack{
    SystemCmd::Resolution,
    SystemCmd::PeriodCounterState,
    SystemCmd::PeriodCounterAuto,
    SystemCmd::PeriodsToAverage,
    SystemCmd::ShotCounterState,
    SystemCmd::ShotCounterSource,
    SystemCmd::SyncUpdateAuto,
    SystemCmd::CycleCount,
    SystemCmd::Period,
    SystemCmd::BurstCount,
    SystemCmd::Mode,
    SystemCmd::DutyOnCount,
    SystemCmd::DutyOffCount,
    SystemCmd::ExtMode,
    SystemCmd::ExtLevel,
    SystemCmd::ExtEdge,
    SystemCmd::ExtPolarity,
    SystemCmd::AutoStart,
    SystemCmd::ClockInput,
    SystemCmd::ClockOutput,
};

/// The 13 queries of each channel in a read-back, in order.
inline constexpr std::array<ChannelCmd, 13> kChannelReadBack{
    ChannelCmd::Enable,      ChannelCmd::Delay,        ChannelCmd::Width,
    ChannelCmd::Amplitude,   ChannelCmd::Mode,         ChannelCmd::BurstCount,
    ChannelCmd::DutyOnCount, ChannelCmd::DutyOffCount, ChannelCmd::SyncSource,
    ChannelCmd::Polarity,    ChannelCmd::WaitCount,    ChannelCmd::GateMode,
    ChannelCmd::Mux,
};

const CommandInfo &commandInfo(SystemCmd cmd);
const CommandInfo &commandInfo(ChannelCmd cmd);

/// Query header of a system setting (":PULS0:EXT:MODE").
QString systemQueryHeader(SystemCmd cmd);
/// Query header of a channel setting (":PULS3:DEL"); throws std::out_of_range
/// unless 1 <= n <= 6.
QString channelQueryHeader(int n, ChannelCmd cmd);

/// Argument text of a value of the given kind. For Token the value is the item
/// index in `tokens`; for ZeroOne and OnOff any non-zero value means on.
/// Empty for ArgKind::None and for an index that names no word.
QString formatArgument(ArgKind kind, double value, TokenSet tokens = TokenSet::SystemMode);

/**
 * The front-panel setting line of a system command, e.g.
 * SystemSetting(SystemCmd::ExtLevel, 2.5) is ":PULS0:EXT:LEV 2.50" and
 * SystemSetting(SystemCmd::ExtMode, 3) is ":PULS0:EXT:MOD REARM".
 * Empty when a token index names no word: nothing is to be sent then.
 */
QString SystemSetting(SystemCmd cmd, double value);

/**
 * The front-panel setting line of channel n (1..6), e.g.
 * ChannelSetting(3, ChannelCmd::Delay, 250e-9) is ":PULS3:DEL 0.000000250" and
 * ChannelSetting(4, ChannelCmd::SyncSource, 1) is ":PULS4:SYNC CHA".
 * Empty when a token index names no word; throws std::out_of_range for another n.
 */
QString ChannelSetting(int n, ChannelCmd cmd, double value);

/// Settings-image argument of a number in the given form (empty for None and ReplyText).
QString formatImageValue(ImageForm form, double value);

/// Settings-image line of a numeric system setting (":PULS0:PER 2.5E-7").
QString systemImageLine(SystemCmd cmd, double value);
/// Settings-image line of a word setting: the reply text as received.
QString systemImageLine(SystemCmd cmd, const QString &replyText);
/// Settings-image line of a numeric channel setting (":PULS2:DEL 0.001").
QString channelImageLine(int n, ChannelCmd cmd, double value);
/// Settings-image line of a channel word setting: the reply text as received.
QString channelImageLine(int n, ChannelCmd cmd, const QString &replyText);

/// Headers and lines without read-back (run control, status, slots, discovery).
namespace Cmd
{
inline constexpr char RunState[] = ":PULS0:STAT";              ///< query: not 0 = running
inline constexpr char ShotCount[] = ":PULS0:COUN:COUN";        ///< query, unsigned count
inline constexpr char ShotCountClear[] = ":PULS0:COUN:CL";     ///< command
inline constexpr char MeasuredPeriod[] = ":PULS0:EXTP:PER";    ///< query, seconds
inline constexpr char PeriodCounterClear[] = ":PULS0:EXTP:CL"; ///< command
inline constexpr char SyncUpdateNow[] = ":SYST:UPD:EX";        ///< command
inline constexpr char ErrorStatus[] = "*ERS";                  ///< query: 0 none, 1..3 faults
inline constexpr char Identify[] = "*IDN";                     ///< query, identification line
inline constexpr char UsbEchoOff[] = ":SYST:COMM:USB:ECH OFF";
inline constexpr char BlueEchoOff[] = ":SYST:COMM:BLUE:ECH OFF";
} // namespace Cmd

/// ":PULS0:STAT ON" to arm and start, ":PULS0:STAT OFF" to stop.
QString runSetting(bool run);
/// "*SAV " + slot (1..6).
QString saveSlotCommand(int slot);
/// "*RCL " + slot (0..6; 0 holds the defaults).
QString recallSlotCommand(int slot);
