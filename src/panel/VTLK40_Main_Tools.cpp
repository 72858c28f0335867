// Tools and auxiliary windows: the command terminal, the screen capture,
// the communication log switch, the web site and the About window.
#include "panel/VTLK40_Main.h"

void TMainForm::AdvTermEnCheckClick(QObject *) {}

void TMainForm::SendEditKeyPress(QObject *, QChar &) {}

void TMainForm::SendBtnClick(QObject *) {}

void TMainForm::CaptureScreenShot1Click(QObject *) {}

void TMainForm::EnableLoggingMenuClick(QObject *) {}

void TMainForm::WebSite1Click(QObject *) {}

void TMainForm::About1Click(QObject *) {}

void TMainForm::CloseCommunicationLog() {}
