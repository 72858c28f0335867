/*
 * Looks up which controls a mode enables: each function checks the index against its table and
 * returns a copy of that row, or nothing when no row exists.
 */
#include "panel/SystemLogic.h"

#include <array>

namespace
{

constexpr std::array<SystemModeControls, 4> kSystemModes{{
    {false, false, false}, // Continuous
    {false, false, false}, // Single Shot
    {true, false, false},  // Burst
    {false, true, true},   // Duty Cycle
}};

// The row position is the mode number, so the order must stay. Index 3 equals the table size and
// therefore yields nothing.
constexpr std::array<TriggerModeControls, 3> kTriggerModes{{
    {false, false, false, false, true}, // Disabled
    {true, false, true, true, false},   // Triggered
    {true, true, false, false, false},  // Gated: the counter is greyed, not switched off
}};

} // namespace

std::optional<SystemModeControls> systemModeControls(int systemMode)
{
    if (systemMode < 0 || systemMode >= int(kSystemModes.size()))
        return std::nullopt;
    return kSystemModes[size_t(systemMode)];
}

std::optional<TriggerModeControls> triggerModeControls(int extTriggerMode)
{
    if (extTriggerMode < 0 || extTriggerMode >= int(kTriggerModes.size()))
        return std::nullopt;
    return kTriggerModes[size_t(extTriggerMode)];
}
