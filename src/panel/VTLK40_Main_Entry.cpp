// What the operator types into the panel's controls: whole values with their
// unit in the spin editors (which unit each editor reads, the timing grid a
// typed time must lie on, where a refusal is said; the editors read and check
// the text themselves, widgets/), and text in a list that names no item.
#include "panel/VTLK40_Main.h"

#include "link/PortDiagnosis.h"
#include "link/ZRComPort.h"
#include "panel/EditNotice.h"
#include "panel/SelectionList.h"
#include "panel/Timing.h"
#include "widgets/plussped.h"

namespace
{

// By the control's name: times, volts, and the counts (everything else).
ValueUnit unitOfEditor(const QString &name)
{
    for (const char *time : {"PeriodAdj", "ChDelayAdj", "ChWidthAdj"})
        if (name.startsWith(QLatin1String(time)))
            return ValueUnit::Seconds;
    for (const char *volts : {"TrigThresholdAdj", "ChAmplitudeAdj"})
        if (name.startsWith(QLatin1String(volts)))
            return ValueUnit::Volts;
    return ValueUnit::Count;
}

} // namespace

void TMainForm::bindValueEntry()
{
    const QList<TPlusSpinEdit *> editors = Client->findChildren<TPlusSpinEdit *>();
    for (TPlusSpinEdit *editor : editors) {
        const ValueUnit unit = unitOfEditor(editor->objectName());
        editor->setValueUnit(unit);
        connect(editor, &TPlusSpinEdit::OnEntryRefused, this,
                [this](TPlusSpinEdit *, const QString &reason) { showNotice(reason); });
        if (unit == ValueUnit::Seconds) {
            // Refused here rather than put back by the Enter that follows:
            // the operator learns which step the typed value missed.
            editor->setEntryCheck([this](const QString &shown, double value) {
                if (CheckResolution(value, ResolutionStep))
                    return QString();
                // Without a step, what helps is the same word Enter gives.
                return ResolutionStep > 0 ? QStringLiteral("%1 is not a multiple of %2")
                                                .arg(shown, readableTime(ResolutionStep))
                                          : noResolutionNotice();
            });
            // Digits typed into a time wait for Enter.
            editor->setDigitsAwaitEnter(true);
        } else {
            // The timing editors say so already (bindLinkState): every editor
            // tells why a typed digit gave another value.
            connect(editor, &TPlusSpinEdit::OnKeyPress, this,
                    [this](TPlusSpinEdit *sender, QChar &key) { noticeLimit(sender, key); });
        }
    }
    // An edit that opens the port on demand (demonstration mode) may meet the
    // "Error opening" box, whose text stops at its colon: the status line
    // says why beside it, for as long as it shows and a while after.
    connect(ComPort, &TZRComPort::openErrorShown, this, [this](bool showing) {
        showNotice(QStringLiteral("Error opening ") + findingLine(ComPort->LastOpenFinding()));
        if (showing)
            m_noticeTimer->stop();
    });
    // A list holds only its items: typed text that names none goes back.
    const QList<TSelectionList *> lists = Client->findChildren<TSelectionList *>();
    for (TSelectionList *list : lists)
        connect(list, &TSelectionList::OnTextRefused, this,
                [this](TSelectionList *, const QString &typed, const QString &shown) {
                    showNotice(
                        QStringLiteral("“%1” is not in the list — back to “%2”").arg(typed, shown));
                });
}
