/*
 * Turns command values and numbers into the text lines sent to the instrument or written to the
 * settings image, and reply words back into item indices. Two constant tables, indexed by the
 * command enums, give each command its headers, argument form, image form and word table. A
 * setting takes its row through settingLine and formatArgument, while an image line joins the
 * query header with formatImageValue or the reply as received. The tables never change after they
 * are built, so the functions can be called in any order, but the rows must stay in enum order.
 */
#include "protocol/CommandSet.h"

#include "protocol/NumberText.h"

#include <array>
#include <span>
#include <stdexcept>

namespace
{

// One list entry. Its position in the array is the index that tokenAt takes and tokenIndex
// returns.
struct TokenItem {
    const char *caption;
    const char *token;
};

// Extra reply words that read as an item but are never sent.
struct TokenAlias {
    const char *token;
    // Position in the items of the same table, so a reply alias and the word that is sent lead to
    // one index.
    int index;
};

// Views over the arrays below. It owns nothing, so those arrays must outlive it, as their static
// storage ensures.
struct TokenTable {
    std::span<const TokenItem> items;
    std::span<const TokenAlias> aliases;
};

// Entry order is part of the meaning: a setting carries the index as its value, so 2 sends BURS.
// Inserting or swapping entries changes which word goes out.
constexpr TokenItem kSystemMode[] = {
    {"Continuous", "NORM"}, {"Single Shot", "SING"}, {"Burst", "BURS"}, {"Duty Cycle", "DCYC"}};
constexpr TokenItem kChannelMode[] = {
    {"Normal", "NORM"}, {"Single Shot", "SING"}, {"Burst", "BURS"}, {"Duty Cycle", "DCYC"}};
constexpr TokenItem kExternalMode[] = {
    {"Disabled", "DIS"}, {"Triggered", "TRIG"}, {"Gated", "GAT"}, {"ReArm", "REARM"}};
constexpr TokenItem kTriggerEdge[] = {{"Falling", "FALL"}, {"Rising", "RIS"}};
constexpr TokenItem kGatePolarity[] = {{"Low", "LOW"}, {"High", "HIGH"}};
constexpr TokenItem kChannelGateMode[] = {
    {"Disabled", "DIS"}, {"Active Low", "LOW"}, {"Active High", "HIGH"}};
constexpr TokenItem kChannelPolarity[] = {{"Inverted", "INV"}, {"Normal", "NORM"}};
// COMP reads as index 0, and setting index 0 sends INV, so the alias does not survive a round trip
// through the index.
constexpr TokenAlias kChannelPolarityAliases[] = {{"COMP", 0}};
constexpr TokenItem kCounterSource[] = {{"T0", "T0"},   {"ChA", "CHA"}, {"ChB", "CHB"},
                                        {"ChC", "CHC"}, {"ChD", "CHD"}, {"ChE", "CHE"},
                                        {"ChF", "CHF"}};
constexpr TokenItem kClockInput[] = {
    {"System", "SYS"}, {"10MHz", "10"}, {"20MHz", "20"}, {"25Mhz", "25"}, {"30MHz", "30"},
    {"40Mhz", "40"},   {"50MHz", "50"}, {"60MHz", "60"}, {"80MHz", "80"}, {"100MHz", "100"}};
// Differs from kClockInput only in item 0, T0 in place of SYS, so the indices of the two tables
// agree from 1 to 9.
constexpr TokenItem kClockOutput[] = {
    {"T0", "T0"},    {"10MHz", "10"}, {"20MHz", "20"}, {"25Mhz", "25"}, {"30MHz", "30"},
    {"40Mhz", "40"}, {"50MHz", "50"}, {"60MHz", "60"}, {"80MHz", "80"}, {"100MHz", "100"}};
// T0 comes first so that the index equals the source number: 0 is T0, 1 is CHA and 8 is CHH.
constexpr TokenItem kSyncSource[] = {{"T0", "T0"},    {"Ch A", "CHA"}, {"Ch B", "CHB"},
                                     {"Ch C", "CHC"}, {"Ch D", "CHD"}, {"Ch E", "CHE"},
                                     {"Ch F", "CHF"}, {"Ch G", "CHG"}, {"Ch H", "CHH"}};
// The number read back is the word, not the index: a reply of 4 belongs to item 0 and 5 to item 1.
constexpr TokenItem kResolution[] = {{"4ns", "4"}, {"5ns", "5"}};

const TokenTable &table(TokenSet set)
{
    // Indexed by TokenSet.
    static const TokenTable tables[] = {
        {kSystemMode, {}},
        {kChannelMode, {}},
        {kExternalMode, {}},
        {kTriggerEdge, {}},
        {kGatePolarity, {}},
        {kChannelGateMode, {}},
        {kChannelPolarity, kChannelPolarityAliases},
        {kCounterSource, {}},
        {kClockInput, {}},
        {kClockOutput, {}},
        {kSyncSource, {}},
        {kResolution, {}},
    };
    // The set indexes the array directly, so it must be a declared enumerator, and a new one needs
    // its row at the same position. The reference stays valid because the array is static.
    return tables[static_cast<int>(set)];
}

using K = ArgKind;
using Q = QueryKind;
using I = ImageForm;
using T = TokenSet;

// Indexed by SystemCmd.
constexpr CommandInfo kSystemCommands[] = {
    {":PULS0:RES", ":PULS0:RES", K::Token, Q::Int, I::Integer, T::Resolution, "ResolutionSel"},
    {":PULS0:EXTP:STAT", ":PULS0:EXTP:STAT", K::OnOff, Q::Int, I::Integer, T{}, "PeriodCounterEn"},
    {":PULS0:EXTP:AUT", ":PULS0:EXTP:AUT", K::OnOff, Q::Int, I::Integer, T{}, "PCAutoEn"},
    {":PULS0:EXTP:NCOU", ":PULS0:EXTP:NCOU", K::Count, Q::Int, I::Integer, T{}, "PCountadj"},
    {":PULS0:COUN:STAT", ":PULS0:COUN:STAT", K::ZeroOne, Q::Int, I::Integer, T{}, "ShotCountEnbl"},
    {":PULS0:COUN:SOUR", ":PULS0:COUN:SOUR", K::Token, Q::Response, I::ReplyText, T::CounterSource,
     "ShotCountSel"},
    {":SYST:UPD:AUTO", ":SYST:UPD:AUTO", K::ZeroOne, Q::Int, I::Integer, T{}, "SynchEnable"},
    {":PULS0:CCO", ":PULS0:CCO", K::Count, Q::Int, I::Integer, T{}, "CycleCountAdj"},
    {":PULS0:PER", ":PULS0:PER", K::Seconds, Q::Float, I::General, T{}, "PeriodAdj"},
    {":PULS0:BCO", ":PULS0:BCO", K::UnsignedCount, Q::Int64, I::UnsignedInteger, T{},
     "SysBurstAdj"},
    {":PULS0:MOD", ":PULS0:MOD", K::Token, Q::Response, I::ReplyText, T::SystemMode,
     "SystemModeSel"},
    {":PULS0:PCO", ":PULS0:PCO", K::UnsignedCount, Q::Int64, I::UnsignedInteger, T{},
     "SysDutyOnAdj"},
    {":PULS0:OCO", ":PULS0:OCO", K::UnsignedCount, Q::Int64, I::UnsignedInteger, T{},
     "SysDutyOffAdj"},
    {":PULS0:EXT:MODE", ":PULS0:EXT:MOD", K::Token, Q::Response, I::ReplyText, T::ExternalMode,
     "ExtModeSel"},
    {":PULS0:EXT:LEV", ":PULS0:EXT:LEV", K::Volts, Q::Float, I::General, T{}, "TrigThresholdAdj"},
    {":PULS0:EXT:EDG", ":PULS0:EXT:EDG", K::Token, Q::Response, I::ReplyText, T::TriggerEdge,
     "TriggerEdgeSel"},
    {":PULS0:EXT:POL", ":PULS0:EXT:POL", K::Token, Q::Response, I::ReplyText, T::GatePolarity,
     "GatePolaritySel"},
    {":SYST:AUT", ":SYST:AUT", K::ZeroOne, Q::Int, I::Integer, T{}, "AutoStartEnbl"},
    {":PULS0:ICL", ":PULS0:ICL", K::Token, Q::Response, I::ReplyText, T::ClockInput,
     "ClockInputAdj"},
    {":PULS0:OCL", ":PULS0:OCL", K::Token, Q::Response, I::ReplyText, T::ClockOutput,
     "ClockOutputAdj"},
};
// Catches a row added without its read-back entry, or the reverse. It compares counts only, so two
// swapped rows would still compile.
static_assert(std::size(kSystemCommands) == kSystemReadBack.size());

// Indexed by ChannelCmd; headers are the suffixes after ":PULS" n.
constexpr CommandInfo kChannelCommands[] = {
    {":STAT", ":STAT", K::ZeroOne, Q::Int, I::Integer, T{}, "ChEnablebox"},
    {":DEL", ":DEL", K::Seconds, Q::Float, I::General, T{}, "ChDelayAdj"},
    {":WIDT", ":WIDT", K::Seconds, Q::Float, I::General, T{}, "ChWidthAdj"},
    {":OUTP:AMPL", ":OUTP:AMPL", K::Volts, Q::Float, I::General, T{}, "ChAmplitudeAdj"},
    {":CMOD", ":CMOD", K::Token, Q::Response, I::ReplyText, T::ChannelMode, "ChModeSel"},
    {":BCO", ":BCO", K::Count, Q::Int, I::Integer, T{}, "ChBurstAdj"},
    {":PCO", ":PCO", K::Count, Q::Int, I::Integer, T{}, "ChDutyOnAdj"},
    {":OCO", ":OCO", K::Count, Q::Int, I::Integer, T{}, "ChDutyOffAdj"},
    {":SYNC", ":SYNC", K::Token, Q::Response, I::ReplyText, T::SyncSource, "ChSyncSourceSel"},
    {":POL", ":POL", K::Token, Q::Response, I::ReplyText, T::ChannelPolarity, "ChPolaritySel"},
    {":WCO", ":WCO", K::Count, Q::Int, I::Integer, T{}, "ChWaitCountAdj"},
    {":CGAT", ":CGAT", K::Token, Q::Response, I::ReplyText, T::ChannelGateMode, "ChGateModeSel"},
    {":MUX", ":MUX", K::Mask, Q::Int, I::Integer, T{}, "MuxSelect"},
};
// The same count check for the channel rows; their order against ChannelCmd has to be kept by
// hand.
static_assert(std::size(kChannelCommands) == kChannelReadBack.size());

QString channelPrefix(int n)
{
    // Zero must be refused as well, because ":PULS0" is a valid header that addresses the system
    // timer instead of a channel.
    if (n < 1 || n > 6)
        throw std::out_of_range("channel number out of range: " + std::to_string(n));
    return QStringLiteral(":PULS") + QString::number(n);
}

// header + " " + argument; empty when the argument could not be formed.
QString settingLine(const QString &header, const CommandInfo &info, double value)
{
    // Handled before formatting, since formatArgument also returns empty text for None and the
    // line would then be dropped as if its argument had failed.
    if (info.argument == ArgKind::None)
        return header;
    const QString arg = formatArgument(info.argument, value, info.tokens);
    return arg.isEmpty() ? QString() : header + QLatin1Char(' ') + arg;
}

// Unlike settingLine, it keeps the header when the value is empty.
QString imageLine(const QString &header, const QString &value)
{
    return header + QLatin1Char(' ') + value;
}

} // namespace

// Counts the words that can be sent. Aliases are left out, so valid indices run from 0 to the
// count minus one.
int tokenCount(TokenSet set)
{
    return int(table(set).items.size());
}

QString tokenAt(TokenSet set, int index)
{
    const auto items = table(set).items;
    // The sign is tested before the cast to an unsigned index, where -1 would become a huge
    // position.
    if (index < 0 || index >= int(items.size()))
        return {};
    return QString::fromLatin1(items[std::size_t(index)].token);
}

std::optional<int> tokenIndex(TokenSet set, QStringView reply)
{
    const TokenTable &t = table(set);
    for (std::size_t i = 0; i < t.items.size(); ++i) {
        // The whole reply must match, case included, so "norm" or a word with a trailing space
        // finds nothing.
        if (reply == QLatin1StringView(t.items[i].token))
            return int(i);
    }
    // Aliases are tried only after the items, so a word that is in both would read as the item.
    for (const TokenAlias &alias : t.aliases) {
        if (reply == QLatin1StringView(alias.token))
            return alias.index;
    }
    return std::nullopt;
}

// Captions keep table order, so a row chosen in a list filled from them can be passed on as the
// token index.
QStringList tokenCaptions(TokenSet set)
{
    QStringList captions;
    for (const TokenItem &item : table(set).items)
        captions.append(QString::fromLatin1(item.caption));
    return captions;
}

// Returns a reference into a constant table, which callers may keep for as long as the program
// runs.
const CommandInfo &commandInfo(SystemCmd cmd)
{
    return kSystemCommands[static_cast<int>(cmd)];
}

const CommandInfo &commandInfo(ChannelCmd cmd)
{
    return kChannelCommands[static_cast<int>(cmd)];
}

QString systemQueryHeader(SystemCmd cmd)
{
    return QString::fromLatin1(commandInfo(cmd).queryHeader);
}

QString channelQueryHeader(int n, ChannelCmd cmd)
{
    // Every image and every record line asks for these: made once, shared.
    static const auto headers = [] {
        // Seven rows let the channel number index directly, with row 0 left blank. The width
        // relies on Mux being the last ChannelCmd enumerator; a command added after it would get
        // no stored header.
        std::array<std::array<QString, int(ChannelCmd::Mux) + 1>, 7> t;
        for (int c = 1; c <= 6; ++c)
            for (int i = 0; i <= int(ChannelCmd::Mux); ++i)
                t[c][i] = channelPrefix(c) +
                          QLatin1StringView(commandInfo(static_cast<ChannelCmd>(i)).queryHeader);
        return t;
    }();
    const int i = int(cmd);
    // A channel outside 1 to 6 goes to channelPrefix, which throws. Without this test, n = 0 would
    // return a blank header from the unused row.
    if (n < 1 || n > 6 || i < 0 || i > int(ChannelCmd::Mux))
        return channelPrefix(n) + QLatin1StringView(commandInfo(cmd).queryHeader);
    // The returned QString shares its data with the stored one, so repeated queries do not build
    // the text again.
    return headers[n][i];
}

// Only the Token case reads tokens; for the other kinds its value has no effect.
QString formatArgument(ArgKind kind, double value, TokenSet tokens)
{
    switch (kind) {
    case ArgKind::None:
        return {};
    case ArgKind::Seconds:
        return formatSeconds(value);
    case ArgKind::Volts:
        return formatVolts(value);
    case ArgKind::Count:
    // A mask is sent as the decimal sum of its bits: outputs A and C, 1 + 4, give "5".
    case ArgKind::Mask:
        return formatCount(value);
    case ArgKind::UnsignedCount:
        return formatUnsignedCount(value);
    case ArgKind::ZeroOne:
        // Compared with zero without rounding, so 0.3 counts as on.
        return value != 0.0 ? QStringLiteral("1") : QStringLiteral("0");
    case ArgKind::OnOff:
        return value != 0.0 ? QStringLiteral("ON") : QStringLiteral("OFF");
    case ArgKind::Token:
        // The index arrives as a double and is rounded first. With ExternalMode, 2 gives GAT,
        // while 4 lies past the last item and gives empty text, which settingLine turns into no
        // line.
        return tokenAt(tokens, roundCount(value));
    }
    return {};
}

QString SystemSetting(SystemCmd cmd, double value)
{
    const CommandInfo &info = commandInfo(cmd);
    // Uses the setting header, not the query header, because the two differ for ExtMode: it is set
    // with MOD and asked with MODE.
    return settingLine(QString::fromLatin1(info.settingHeader), info, value);
}

QString ChannelSetting(int n, ChannelCmd cmd, double value)
{
    const CommandInfo &info = commandInfo(cmd);
    // Builds the header from the prefix because the stored channel headers hold the query form.
    return settingLine(channelPrefix(n) + QLatin1StringView(info.settingHeader), info, value);
}

// Image numbers are written differently from setting arguments: a period of 250 ns is sent as
// "0.000000250" but imaged as "2.5E-7", and an ON/OFF state is imaged as an integer.
QString formatImageValue(ImageForm form, double value)
{
    switch (form) {
    case ImageForm::Integer:
        return formatCount(value);
    case ImageForm::UnsignedInteger:
        return formatUnsignedCount(value);
    case ImageForm::General:
        return formatGeneral(value);
    case ImageForm::None:
    // A word has no numeric form here; its line comes from the overload that takes the reply text.
    case ImageForm::ReplyText:
        break;
    }
    return {};
}

QString systemImageLine(SystemCmd cmd, double value)
{
    return imageLine(systemQueryHeader(cmd), formatImageValue(commandInfo(cmd).image, value));
}

QString systemImageLine(SystemCmd cmd, const QString &replyText)
{
    return imageLine(systemQueryHeader(cmd), replyText);
}

QString channelImageLine(int n, ChannelCmd cmd, double value)
{
    return imageLine(channelQueryHeader(n, cmd), formatImageValue(commandInfo(cmd).image, value));
}

// The reply is not mapped through the word table, so a polarity answered as COMP stays COMP in the
// image. A channel outside 1 to 6 throws, as in the numeric overload.
QString channelImageLine(int n, ChannelCmd cmd, const QString &replyText)
{
    return imageLine(channelQueryHeader(n, cmd), replyText);
}

QString runSetting(bool run)
{
    // RunState is the bare header so that it can also serve as the query; the separating space
    // therefore belongs to the argument.
    return QLatin1StringView(Cmd::RunState) +
           (run ? QStringLiteral(" ON") : QStringLiteral(" OFF"));
}

QString saveSlotCommand(int slot)
{
    // The slot is written as given, without a range check, so the caller must keep it within 1 to
    // 6.
    return QStringLiteral("*SAV ") + QString::number(slot);
}

QString recallSlotCommand(int slot)
{
    // Also unchecked, but 0 is allowed here, unlike when saving.
    return QStringLiteral("*RCL ") + QString::number(slot);
}
