#pragma once

// Which System and Options controls the current system mode and external
// input mode make meaningful.

#include <optional>

/// Enabled state of the controls that depend on the system pulse mode.
struct SystemModeControls {
    bool burstCount; ///< BurstCountGrp, SysBurstAdj
    bool dutyCycle;  ///< DutyCycleGrp, SysDutyOnAdj, SysDutyOffAdj
    bool cycleCount; ///< DutyCycleCCGrp, CycleCountAdj

    bool operator==(const SystemModeControls &) const = default;
};

/// Enabled state of the controls that depend on the external input mode.
struct TriggerModeControls {
    bool threshold;     ///< ExtThresholdGrp, TrigThresholdAdj
    bool gatePolarity;  ///< GatePolGrp, GatePolaritySel
    bool triggerEdge;   ///< ExtTrigEdgGrp, TriggerEdgeSel
    bool periodCounter; ///< PeriodCounterGrp and its controls
    /// The period counter has no input to measure and is switched off.
    bool periodCounterOff;

    bool operator==(const TriggerModeControls &) const = default;
};

/// Controls for a system mode (0 Continuous .. 3 Duty Cycle); empty for an
/// index naming no mode: the controls stay as they are.
std::optional<SystemModeControls> systemModeControls(int systemMode);

/// Controls for an external mode (0 Disabled .. 2 Gated); empty for ReArm (3),
/// which keeps the enabling of the previous mode, and for an unknown index.
std::optional<TriggerModeControls> triggerModeControls(int extTriggerMode);
