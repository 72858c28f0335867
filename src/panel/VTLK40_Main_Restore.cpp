// Restoring a settings file and resetting the storage slots: the two
// operations that serve window events while they run, so that the window is
// drawn and answers, and that stop when the operator closes it.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "persistence/SettingsImage.h"
#include "protocol/CommandSet.h"
#include "tools/MessageInfo.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace
{

using namespace std::chrono_literals;

// Gives the instrument time between two restored lines.
constexpr std::chrono::milliseconds kRestoreLinePause = 30ms;
constexpr int kUserSlots = 6;

} // namespace

bool TMainForm::operationMustEnd() const
{
    return m_closeRequested || m_terminated;
}

bool TMainForm::sendRestoredLines(const QStringList &lines, state::Source source)
{
    for (const QString &line : lines) {
        if (operationMustEnd() || (MessageForm && MessageForm->closedByOperator()))
            return false;
        QThread::msleep(kRestoreLinePause.count());
        if (!isSettingsCommentLine(line)) {
            SendCommand(line.toLatin1()); // the reply is not examined
            if (LastCommandSent())
                ++m_restoreLinesSent;
            // Sent until the read-back that follows confirms it.
            if (const std::optional<state::SettingKey> setting =
                    state::settingOfHeader(QStringView(line).left(line.indexOf(u' ')));
                setting && LastCommandSent()) {
                m_record->queued(*setting, line.section(u' ', 1).trimmed(), {source});
                m_record->written(*setting);
            } else if (LastCommandSent()) {
                // A line the panel does not map may have changed anything.
                m_record->allMayHaveChanged({source});
            }
        }
        // A line that got no answer holds the link: the rest would be dropped
        // unseen, so the restore ends here and says so.
        if (ExchangesHeld())
            return false;
        // After every line, comments too: a long file of comments must not
        // freeze the window, and closing it must be seen at once.
        QCoreApplication::processEvents();
    }
    return true;
}

bool TMainForm::sendStorageResetLines()
{
    // The defaults are loaded, then stored into every slot; replies are not
    // examined.
    QStringList lines{recallSlotCommand(0)};
    for (int slot = 1; slot <= kUserSlots; ++slot)
        lines.append(saveSlotCommand(slot));
    for (const QString &line : lines) {
        if (operationMustEnd())
            return false;
        SendCommand(line.toLatin1());
        // The defaults replace every setting: none is known until read back.
        if (line == lines.front() && LastCommandSent())
            m_record->allMayHaveChanged({state::Source::Recall});
        QCoreApplication::processEvents();
    }
    return !operationMustEnd();
}
