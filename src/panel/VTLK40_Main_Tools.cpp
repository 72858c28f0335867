// Tools and auxiliary windows: the command terminal, the screen capture,
// the web site and the About window. The communication log switch lives with
// the storage handlers (VTLK40_Main_Storage.cpp).
#include "panel/VTLK40_Main.h"

#include "protocol/LinkLines.h"

#include "link/Communication.h"
#include "panel/ResponseListSink.h"
#include "panel/SelectionList.h"
#include "panel/TerminalText.h"
#include "state/InstrumentRecord.h"
#include "state/LineFollow.h"
#include "tools/About.h"
#include "tools/ScreenCapture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimer>

namespace
{
constexpr QChar kEnter{u'\r'};
constexpr QChar kEscape{0x1b};
// Ctrl+Backspace arrives as DEL.
constexpr QChar kDelete{u'\x7f'};
} // namespace

void TMainForm::AdvTermEnCheckClick(QObject *)
{
    const bool shown = AdvTermEnCheck->isChecked();
    if (!shown)
        stopPaste();
    TerminalBoxgrp->setEnabled(shown);
    TerminalBoxgrp->setVisible(shown);
    SetOuterHeight(shown ? kOuterHeightTerminal : kOuterHeight);
}

void TMainForm::SendEditKeyPress(QObject *Sender, QChar &Key)
{
    if (Key == kEnter) {
        Key = QChar();
        SendBtnClick(Sender);
    } else if (Key == kEscape && pasteRunning()) {
        Key = QChar();
        stopPaste();
    } else if (Key == kDelete) {
        // Only the picked history entry goes, and with it its text in the
        // edit line; the key itself must not also erase a word there.
        Key = QChar();
        const int picked = SendEdit->currentIndex();
        if (picked >= 0) {
            if (m_memory)
                m_memory->removeHistory(SendEdit->itemText(picked));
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
    stopPaste();
    const QString text = SendEdit->currentText();
    const TTerminalLines typed = terminalLines(text);
    if (typed.tooLong >= 0) {
        m_responseSink->appendLine(
            QLatin1Char('(') + timeStamp() + QStringLiteral(") ") +
                terminalTooLongNotice(typed.tooLong + 1, typed.lines.at(typed.tooLong).size()),
            kTerminalNoticeColour);
        return;
    }
    // A line that would change the link itself cuts the panel off from the
    // instrument: the whole text is refused, with the reason.
    for (const QString &line : typed.lines) {
        if (const QString why = linkChangeRefusal(linkChangeOf(line)); !why.isEmpty()) {
            m_responseSink->appendLine(QLatin1Char('(') + timeStamp() + QStringLiteral(") ") +
                                           line + QStringLiteral(" — ") + why,
                                       kTerminalNoticeColour);
            showNotice(QStringLiteral("Nothing sent: the line would change the link itself"));
            return;
        }
    }
    if (typed.lines.size() <= kTerminalLinesAtOnce) {
        for (const QString &line : typed.lines) {
            queueLine(line, {state::Source::Terminal});
            addToHistory(line);
        }
    } else {
        // Queued at once, a long paste would be sent in one drain that holds
        // the window until the last reply: fed one line at a time instead.
        // A long block of one setting is followed by one query, after its last line.
        m_paste.start(typed.lines, [](const QString &line) {
            const state::LineFollow follow = state::followOf(line);
            return follow.kind == state::LineFollow::Kind::Setting
                       ? state::queryHeader(follow.setting)
                       : QString();
        });
        if (!m_pasteTimer) {
            m_pasteTimer = new QTimer(this);
            connect(m_pasteTimer, &QTimer::timeout, this, &TMainForm::feedPaste);
        }
        m_pasteTimer->start(0);
    }
    // The text stays for sending again, selected so that typing replaces it.
    SendEdit->setTextWithoutItem(text);
    SendEdit->lineEdit()->selectAll();
}

void TMainForm::addToHistory(const QString &line)
{
    if (m_memory)
        m_memory->addHistory(line);
    SendEdit->addItem(line);
    if (SendEdit->count() > kTerminalHistoryMax) {
        const QString shown = SendEdit->currentText();
        const int picked = SendEdit->currentIndex();
        SendEdit->removeItem(0);
        if (picked <= 0)
            SendEdit->setTextWithoutItem(shown);
    }
}

void TMainForm::feedPaste()
{
    // One line waits at a time: each tick of the task timer sends it, and the
    // window serves its events before the next. A stopped paste says so once
    // its last line and reply are in the list, not before them.
    if (CommandCount() > 0)
        return;
    if (!m_pasteStoppedNotice.isEmpty()) {
        m_responseSink->appendLine(m_pasteStoppedNotice, kTerminalNoticeColour);
        m_pasteStoppedNotice.clear();
    }
    if (!m_paste.running()) {
        m_pasteTimer->stop();
        return;
    }
    const qsizetype index = m_paste.sent();
    const QString line = m_paste.take();
    queueLine(line, {state::Source::Terminal}, {m_paste.generation(), index});
    addToHistory(line);
}

void TMainForm::stopPaste()
{
    if (!m_paste.running())
        return;
    const qsizetype total = m_paste.total();
    m_paste.stop();
    m_pasteStoppedNotice = QLatin1Char('(') + timeStamp() + QStringLiteral(") ") +
                           terminalPasteStoppedNotice(m_paste.sent(), total);
    // The timer goes on until the last line taken has been sent.
    feedPaste();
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
