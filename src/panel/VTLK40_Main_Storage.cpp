// The instrument's storage slots and the settings files.
#include "panel/VTLK40_Main.h"

void TMainForm::N11Click(QObject *) {}
void TMainForm::N21Click(QObject *) {}
void TMainForm::N31Click(QObject *) {}
void TMainForm::N41Click(QObject *) {}
void TMainForm::N51Click(QObject *) {}
void TMainForm::N61Click(QObject *) {}

void TMainForm::Default01Click(QObject *) {}
void TMainForm::N12Click(QObject *) {}
void TMainForm::N22Click(QObject *) {}
void TMainForm::N32Click(QObject *) {}
void TMainForm::N42Click(QObject *) {}
void TMainForm::N52Click(QObject *) {}
void TMainForm::N62Click(QObject *) {}

void TMainForm::Sanitize1Click(QObject *) {}

void TMainForm::SaveSettingsToFile1Click(QObject *) {}

void TMainForm::RecallSettingsFromFile1Click(QObject *) {}

void TMainForm::ServeRecall()
{
    RecallPending = false;
}

void TMainForm::ResetStorageLocations()
{
    StorageResetPending = false;
}

void TMainForm::EnableLoggingMenuClick(QObject *) {}

void TMainForm::CloseCommunicationLog() {}
