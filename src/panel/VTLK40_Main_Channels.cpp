// Channel configuration: the handlers of the channel pages other than the
// timing editors, and the enabling of the count groups by channel mode.
#include "panel/VTLK40_Main.h"

void TMainForm::SetChEnableState(QObject *) {}

void TMainForm::SetChAmplitude(QObject *) {}

void TMainForm::SetChannelMode(QObject *) {}

void TMainForm::SetChannelBurst(QObject *) {}

void TMainForm::SetChannelWaitCount(QObject *) {}

void TMainForm::SetChannelSyncSource(QObject *) {}

void TMainForm::SetChannelPolarity(QObject *) {}

void TMainForm::SetChannelMux(QObject *) {}

void TMainForm::SetChannelDCOn(QObject *) {}

void TMainForm::SetChannelDCOff(QObject *) {}

void TMainForm::SetChannelGateMode(QObject *) {}

void TMainForm::ChModesEnable(int) {}
