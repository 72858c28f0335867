#pragma once

// Settings for the timing diagram's tests, in plain units.

#include "tools/TimingDiagramModel.h"

inline constexpr double ns = 1e-9;
inline constexpr double us = 1e-6;

/// T0 every microsecond, continuous, 4 ns resolution; every channel off, on
/// T0, not inverted, driving its own output, 200 ns wide at 5 V.
inline TimingSettings quietSettings()
{
    TimingSettings s;
    s.period = 1 * us;
    s.resolution = 4 * ns;
    for (int n = 1; n <= kPanelChannels; ++n) {
        TChannelState &c = s.channel(n);
        c.Width = 200 * ns;
        c.Polarity = 1;
        c.MuxMask = 1 << (n - 1);
        c.Amplitude = 5.0;
        c.BurstCount = c.DutyOnCount = c.DutyOffCount = 1;
    }
    return s;
}

/// Channel n on, delay after its source's start, width wide.
inline void pulse(TimingSettings &s, int n, double delay, double width, int source = 0)
{
    TChannelState &c = s.channel(n);
    c.EnableState = 1;
    c.Delay = delay;
    c.Width = width;
    c.SyncSource = source;
}
