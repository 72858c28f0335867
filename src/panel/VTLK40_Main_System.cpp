// System and trigger configuration: T0 mode and counts, the external
// trigger/gate input, the clocks, and the enabling of their controls.
#include "panel/VTLK40_Main.h"

void TMainForm::SystemModeSelChange(QObject *) {}

void TMainForm::SysBurstAdjChange(QObject *) {}

void TMainForm::SysDutyOnAdjChange(QObject *) {}

void TMainForm::SysDutyOffAdjChange(QObject *) {}

void TMainForm::CycleCountAdjChange(QObject *) {}

void TMainForm::AutoStartEnblClick(QObject *) {}

void TMainForm::ExtModeSelChange(QObject *) {}

void TMainForm::TrigThresholdAdjChange(QObject *) {}

void TMainForm::TriggerEdgeSelClick(QObject *) {}

void TMainForm::GatePolaritySelChange(QObject *) {}

void TMainForm::ClockInputAdjChange(QObject *) {}

void TMainForm::ClockOutputAdjChange(QObject *) {}

void TMainForm::SystemModesEnable() {}

void TMainForm::TriggerModesEnable() {}
