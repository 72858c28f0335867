#include "panel/ChannelLogic.h"

#include <array>

namespace
{

constexpr std::array<ChannelModeGroups, 4> kModeGroups{{
    {false, false}, // Normal
    {false, false}, // Single Shot
    {true, false},  // Burst
    {false, true},  // Duty Cycle
}};

// Source of channel c as cached; G and H have no cache entry and are taken
// to follow T0.
int sourceOf(const TChannelStates &states, int c)
{
    return c >= 1 && c <= kPanelChannels ? states[c].SyncSource : 0;
}

} // namespace

std::optional<ChannelModeGroups> channelModeGroups(int mode)
{
    if (mode < 0 || mode >= int(kModeGroups.size()))
        return std::nullopt;
    return kModeGroups[std::size_t(mode)];
}

std::optional<QString> syncSourceRefusal(const TChannelStates &states, int channelCount, int n,
                                         int s)
{
    // A channel can always follow T0.
    if (s == 0)
        return std::nullopt;
    if (sourceOf(states, s) == n)
        return QString::fromLatin1(kSyncMutualMessage);
    if (s == n)
        return QString::fromLatin1(kSyncSelfMessage);
    if (sourceOf(states, s) == 0)
        return std::nullopt;
    // Walk the chain of sources from s; a chain without a loop passes at most
    // channelCount channels.
    int c = s;
    for (int turn = 0; turn < channelCount; ++turn) {
        if (c > channelCount)
            c = 1;
        const int next = sourceOf(states, c);
        if (next == n)
            return QString::fromLatin1(kSyncCircularMessage);
        c = next;
        if (c == 0)
            break;
    }
    return std::nullopt;
}

int muxMaskOf(const bool (&checked)[6])
{
    int mask = 0;
    for (int i = 0; i < 6; ++i) {
        if (checked[i])
            mask |= 1 << i;
    }
    return mask;
}
