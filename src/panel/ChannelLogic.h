#pragma once

// Rules of the channel pages that need no window: which count groups a
// channel mode uses, and whether a sync source may be chosen.

#include "protocol/Channels.h"

#include <QString>

#include <optional>

/// Which count groups a channel mode uses; empty for a mode that is no entry
/// of the Channel Mode list (the groups then stay as they are).
struct ChannelModeGroups {
    bool burst; ///< Burst Count group and editor
    bool duty;  ///< Duty Cycle On and Off groups and editors
};
std::optional<ChannelModeGroups> channelModeGroups(int mode);

/// The three reasons a sync source is refused, with the operator's message.
inline constexpr char kSyncMutualMessage[] = "Error. You cannot sync two channels to each other.";
inline constexpr char kSyncSelfMessage[] = "Error. Channel cannot sync to itself.";
inline constexpr char kSyncCircularMessage[] = "Error. Circular sync reference.";

/**
 * Whether channel n may follow source s (0 = T0, 1..8), judged on the cached
 * sources in states; channelCount bounds the walk along a chain of sources
 * (0 in demonstration mode: only the direct checks apply). Empty when
 * accepted, otherwise the message to show. Channels G and H have no cached
 * state and count as following T0.
 */
std::optional<QString> syncSourceRefusal(const TChannelStates &states, int channelCount, int n,
                                         int s);

/// Multiplexer mask of six check marks (item 0 = output A = bit 0).
int muxMaskOf(const bool (&checked)[6]);
