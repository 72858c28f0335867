// Start-up and read-back: the start-up path, the full read-back of every
// setting, Refresh, Restart App and Exit.
#include "panel/VTLK40_Main.h"

bool TMainForm::ChooseStartupPath()
{
    return true;
}

void TMainForm::PrepareCommunicationLog() {}

void TMainForm::Initialize() {}

void TMainForm::ParseIDN() {}

void TMainForm::RestartApp() {}

void TMainForm::ExitApp() {}

void TMainForm::Up1Click(QObject *) {}

void TMainForm::R1Click(QObject *) {}

void TMainForm::Exit1Click(QObject *) {}

void TMainForm::ComPortTimeout(QObject *) {}
