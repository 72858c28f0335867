// Run control and status polling: Run/Stop, the counters of the Options
// page, the fault label and the one-second poll.
#include "panel/VTLK40_Main.h"

void TMainForm::RunStopbtnClick(QObject *) {}

void TMainForm::SystemStart() {}

void TMainForm::SystemStop() {}

void TMainForm::ShotCountEnblClick(QObject *) {}

void TMainForm::ShotCountSelChange(QObject *) {}

void TMainForm::ClearShotCountClick(QObject *) {}

void TMainForm::PeriodCounterEnClick(QObject *) {}

void TMainForm::PCAutoEnClick(QObject *) {}

void TMainForm::PCountadjChange(QObject *) {}

void TMainForm::PCountClearClick(QObject *) {}

void TMainForm::SynchEnableClick(QObject *) {}

void TMainForm::SynchUpdatebtnClick(QObject *) {}

void TMainForm::StatusTimerTimer() {}
