// Tools and auxiliary windows: the command terminal, the screen capture,
// the web site and the About window. The communication log switch lives with
// the storage handlers (VTLK40_Main_Storage.cpp).
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "panel/ResponseListSink.h"
#include "panel/SelectionList.h"
#include "panel/TerminalText.h"
#include "tools/About.h"
#include "tools/ScreenCapture.h"

#include <QCheckBox>
#include <QGroupBox>

namespace
{
constexpr QChar kEnter{u'\r'};
// Ctrl+Backspace arrives as DEL.
constexpr QChar kDelete{u'\x7f'};
} // namespace

void TMainForm::AdvTermEnCheckClick(QObject *)
{
    const bool shown = AdvTermEnCheck->isChecked();
    TerminalBoxgrp->setEnabled(shown);
    TerminalBoxgrp->setVisible(shown);
    SetOuterHeight(shown ? kOuterHeightTerminal : kOuterHeight);
}

void TMainForm::SendEditKeyPress(QObject *Sender, QChar &Key)
{
    if (Key == kEnter) {
        Key = QChar();
        SendBtnClick(Sender);
    } else if (Key == kDelete) {
        // Only the picked history entry goes, and with it its text in the
        // edit line; the key itself must not also erase a word there.
        Key = QChar();
        const int picked = SendEdit->currentIndex();
        if (picked >= 0) {
            SendEdit->removeItem(picked);
            SendEdit->setTextWithoutItem(QString());
        }
    }
}

void TMainForm::SendBtnClick(QObject *)
{
    // Sent exactly as typed: no trimming, no check, empty lines too. A pasted
    // block goes out line by line, each with its own echo and reply (sent
    // whole, its replies but the first would be purged unseen); a line the
    // instrument cannot take is refused with a word rather than cut.
    if (refusedWhileHeld())
        return;
    const QString text = SendEdit->currentText();
    const TTerminalLines typed = terminalLines(text);
    if (typed.tooLong >= 0) {
        m_responseSink->appendLine(
            QLatin1Char('(') + timeStamp() + QStringLiteral(") ") +
                terminalTooLongNotice(typed.tooLong + 1, typed.lines.at(typed.tooLong).size()),
            kTerminalNoticeColour);
        return;
    }
    for (const QString &line : typed.lines) {
        QueuedCommandToPort(line);
        SendEdit->addItem(line);
    }
    SendEdit->setTextWithoutItem(text);
}

void TMainForm::CaptureScreenShot1Click(QObject *)
{
    captureWindowToJpeg(*this);
}

void TMainForm::WebSite1Click(QObject *)
{
    openMakerWebSite();
}

void TMainForm::About1Click(QObject *)
{
    if (AboutForm)
        AboutForm->showAbout();
}
