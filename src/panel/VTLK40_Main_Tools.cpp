// Tools and auxiliary windows: the command terminal, the screen capture,
// the web site and the About window. The communication log switch lives with
// the storage handlers (VTLK40_Main_Storage.cpp).
#include "panel/VTLK40_Main.h"

void TMainForm::AdvTermEnCheckClick(QObject *) {}

void TMainForm::SendEditKeyPress(QObject *, QChar &) {}

void TMainForm::SendBtnClick(QObject *) {}

void TMainForm::CaptureScreenShot1Click(QObject *) {}

void TMainForm::WebSite1Click(QObject *) {}

void TMainForm::About1Click(QObject *) {}
