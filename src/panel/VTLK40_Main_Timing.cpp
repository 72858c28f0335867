// Timing entry and resolution: the period, the channel delays and widths,
// and the System Resolution list.
#include "panel/VTLK40_Main.h"

#include "panel/EditNotice.h"
#include "panel/SelectionList.h"
#include "panel/Timing.h"
#include "platform/Platform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "widgets/plussped.h"

#include <algorithm>

namespace
{

constexpr QChar kEnterKey{u'\r'};
constexpr QChar kEscapeKey{0x1b};

// What an off-grid mouse change becomes: the nearest step (period, delay) or
// the stored value (width, whose limit of 10 ns is itself off a 4 ns grid).
enum class OffGrid { Snap, PutBack };

// One timing editor together with the value it last had accepted and the
// setting line that sends a value.
struct TimingField {
    TPlusSpinEdit *editor;
    double &stored;
    QString (*line)(int channel, double seconds);
    int channel;
    OffGrid offGrid;
};

QString periodLine(int, double seconds)
{
    return SystemSetting(SystemCmd::Period, seconds);
}

QString delayLine(int n, double seconds)
{
    return ChannelSetting(n, ChannelCmd::Delay, seconds);
}

QString widthLine(int n, double seconds)
{
    return ChannelSetting(n, ChannelCmd::Width, seconds);
}

void storeAndSend(TMainForm &form, const TimingField &f, double value)
{
    f.stored = value;
    form.QueuedCommandToPort(f.line(f.channel, f.stored));
}

// OnChange: only a change made with the mouse is sent here; typed digits,
// keyboard steps and values written by code wait for Enter or send nothing.
// Setting the editor from here raises OnChange again while the button is
// still down, and that nested run sends the corrected value.
void mouseChange(TMainForm &form, const TimingField &f)
{
    if (!f.editor || !platform().primaryButtonDown())
        return;
    const double value = f.editor->value();
    if (form.CheckResolution(value, form.ResolutionStep)) {
        storeAndSend(form, f, value);
        return;
    }
    const bool snap = f.offGrid == OffGrid::Snap;
    const double result = snap ? snapToGrid(value, form.ResolutionStep) : f.stored;
    form.showNotice(offGridNotice(value, form.ResolutionStep, result, !snap));
    f.editor->setValue(result);
}

// OnKeyPress: Enter sends the value typed so far when it lies on the grid
// (again and again, changed or not), else puts the accepted value back;
// Escape puts it back. The put-back raises OnChange, which sends nothing
// without a mouse button down. The key is the one this event delivers (the
// editor gives the keypad's Enter as Enter too): asking whether Enter is down
// at this moment would miss a press already released while a slow exchange
// held the event loop, and the editor would show a value never sent.
void keyEntry(TMainForm &form, const TimingField &f, QChar key)
{
    if (!f.editor)
        return;
    if (key == kEnterKey) {
        const double value = f.editor->value();
        if (form.CheckResolution(value, form.ResolutionStep)) {
            storeAndSend(form, f, value);
        } else {
            form.showNotice(offGridNotice(value, form.ResolutionStep, f.stored, true));
            f.editor->setValue(f.stored);
        }
    } else if (key == kEscapeKey) {
        f.editor->setValue(f.stored);
    }
}

} // namespace

bool TMainForm::CheckResolution(double value, double resolution)
{
    return checkResolution(value, resolution);
}

void TMainForm::SetResolution()
{
    // Until a resolution is known the editors keep the step they were built
    // with: a zero step is no step at all.
    if (ResolutionStep > 0.0) {
        PeriodAdj->setIncrement(ResolutionStep);
        for (int n = 1; n <= kPanelChannels; ++n) {
            ChWidthAdj[n]->setIncrement(ResolutionStep);
            ChDelayAdj[n]->setIncrement(ResolutionStep);
        }
    }
    // Set again after every read: an editor that has them already is not
    // formatted, measured and laid out again for nothing.
    const auto decimals = [](TPlusSpinEdit *editor) {
        if (editor->decimals() != kTimingDecimals)
            editor->setDecimals(kTimingDecimals);
    };
    decimals(PeriodAdj);
    for (int n = 1; n <= kPanelChannels; ++n)
        decimals(ChWidthAdj[n]);
    for (int n = 1; n <= kPanelChannels; ++n)
        decimals(ChDelayAdj[n]);
}

void TMainForm::SetRanges()
{
    PeriodAdj->setMaxValue(kPeriodMax);
    const int channels = std::clamp(ChannelCount, 0, kPanelChannels);
    for (int n = 1; n <= channels; ++n) {
        ChDelayAdj[n]->setMaxValue(kDelayLimit);
        ChDelayAdj[n]->setMinValue(-kDelayLimit);
        ChWidthAdj[n]->setMaxValue(kWidthMax);
        ChWidthAdj[n]->setMinValue(kWidthMin);
    }
}

void TMainForm::ResolutionSelChange(QObject *)
{
    const TimingResolution &resolution = resolutionAt(ResolutionSel->currentIndex());
    ResolutionStep = resolution.step;
    // Raising the minimum lifts a shorter period shown to it.
    PeriodAdj->setMinValue(resolution.periodMin);
    QueuedCommandToPort(SystemSetting(SystemCmd::Resolution, resolution.item));
    SetResolution();
    SetRanges();
}

void TMainForm::PeriodAdjChange(QObject *)
{
    mouseChange(*this, {PeriodAdj, SystemPeriod, periodLine, 0, OffGrid::Snap});
}

void TMainForm::PeriodAdjKeyPress(QObject *, QChar &Key)
{
    keyEntry(*this, {PeriodAdj, SystemPeriod, periodLine, 0, OffGrid::Snap}, Key);
}

void TMainForm::SetChannelDelay(QObject *Sender)
{
    if (const auto n = ChannelOfSender(Sender))
        mouseChange(*this, {ChDelayAdj[*n], ChannelStates[*n].Delay, delayLine, *n, OffGrid::Snap});
}

void TMainForm::SetChannelWidth(QObject *Sender)
{
    if (const auto n = ChannelOfSender(Sender))
        mouseChange(*this,
                    {ChWidthAdj[*n], ChannelStates[*n].Width, widthLine, *n, OffGrid::PutBack});
}

void TMainForm::SetChannelDelayEntry(QObject *Sender, QChar Key)
{
    if (const auto n = ChannelOfSender(Sender))
        keyEntry(*this, {ChDelayAdj[*n], ChannelStates[*n].Delay, delayLine, *n, OffGrid::Snap},
                 Key);
}

void TMainForm::SetChannelWidthEntry(QObject *Sender, QChar Key)
{
    if (const auto n = ChannelOfSender(Sender))
        keyEntry(*this, {ChWidthAdj[*n], ChannelStates[*n].Width, widthLine, *n, OffGrid::PutBack},
                 Key);
}

// The key-press handlers of the delay and width editors only pass their
// editor and the key on.
void TMainForm::ChDelayAdj1KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelDelayEntry(Sender, Key);
}
void TMainForm::ChDelayAdj2KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelDelayEntry(Sender, Key);
}
void TMainForm::ChDelayAdj3KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelDelayEntry(Sender, Key);
}
void TMainForm::ChDelayAdj4KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelDelayEntry(Sender, Key);
}
void TMainForm::ChDelayAdj5KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelDelayEntry(Sender, Key);
}
void TMainForm::ChDelayAdj6KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelDelayEntry(Sender, Key);
}
void TMainForm::ChWidthAdj1KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelWidthEntry(Sender, Key);
}
void TMainForm::ChWidthAdj2KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelWidthEntry(Sender, Key);
}
void TMainForm::ChWidthAdj3KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelWidthEntry(Sender, Key);
}
void TMainForm::ChWidthAdj4KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelWidthEntry(Sender, Key);
}
void TMainForm::ChWidthAdj5KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelWidthEntry(Sender, Key);
}
void TMainForm::ChWidthAdj6KeyPress(QObject *Sender, QChar &Key)
{
    SetChannelWidthEntry(Sender, Key);
}
