#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

class QObject;

/// Highest channel number in the name tables (0 = T0, 1..8 = channels A..H).
inline constexpr int kMaxChannelNumber = 8;
/// Output channels on the front panel and in ChannelStates (A..F).
inline constexpr int kPanelChannels = 6;

/// Caption of channel number 0..8 ("T0", "Ch A" .. "Ch H"); empty for any other number.
QString GetChSyncName(int chnumber);

/// Command token of channel number 0..8 ("T0", "CHA" .. "CHH"); empty otherwise.
QString GetChCmdName(int chnumber);

/// Channel number of a name in any of its forms ("T0"; "CHA", "ChA", "Ch A" ..),
/// compared exactly and case-sensitively; empty when the name matches none.
std::optional<int> findChannelNumber(QStringView channelname);

/// findChannelNumber, with 0 (T0, the instrument's default sync source) for a
/// name that matches no form. Callers that must tell an unknown name apart
/// (read-back of a sync reply) use findChannelNumber instead.
int GetChannelNumber(QStringView channelname);

/// Position (from 0) of the last entry of chlisting equal to GetChSyncName(chnum);
/// -1 (no item) when there is none.
int GetChannelIndex(const QStringList &chlisting, int chnum);

/// Channel 1..6 named by the last character of a control name ("ChDelayAdj3"
/// gives 3); empty for a name that does not end in a digit 1..6.
std::optional<int> channelOfName(QStringView objectName);

/// channelOfName of the sender's objectName; empty for nullptr. Per-channel
/// handlers do nothing when this is empty.
std::optional<int> ChannelOfSender(const QObject *sender);

/// Last known settings of one output channel.
struct TChannelState {
    int EnableState = 0;    ///< 1 enabled, 0 disabled
    double Width = 0.0;     ///< seconds
    double Delay = 0.0;     ///< seconds from the sync source, may be negative
    int Mode = 0;           ///< 0 Normal, 1 Single Shot, 2 Burst, 3 Duty Cycle
    int BurstCount = 0;     ///< pulses per burst
    int DutyOnCount = 0;    ///< pulses on in duty-cycle mode
    int DutyOffCount = 0;   ///< pulses off in duty-cycle mode
    double Amplitude = 0.0; ///< volts
    int SyncSource = 0;     ///< channel number 0..8; 0 is T0
    int Polarity = 0;       ///< 0 Inverted, 1 Normal
    int WaitCount = 0;      ///< pulses to wait before the output starts
    int MuxMask = 0;        ///< bit i set when output A+i is selected, 0..63
    int GateMode = 0;       ///< 0 Disabled, 1 Active Low, 2 Active High

    bool operator==(const TChannelState &) const = default;
};

/// The cached states of channels 1..6, indexed by channel number.
class TChannelStates
{
public:
    /// State of channel n (1..6); throws std::out_of_range for any other n.
    TChannelState &operator[](int n) { return m_states.at(index(n)); }
    const TChannelState &operator[](int n) const { return m_states.at(index(n)); }
    /// Every field of every channel back to 0.
    void reset() { m_states = {}; }

private:
    static std::size_t index(int n) { return n >= 1 ? std::size_t(n - 1) : std::size_t(-1); }
    std::array<TChannelState, kPanelChannels> m_states{};
};

/// The channel cache of the running program (all 0 at start).
extern TChannelStates ChannelStates;

/// Output channels in use: 0 until the first read-back from an instrument
/// (and in demonstration mode), then 6.
extern int ChannelCount;
