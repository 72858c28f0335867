// The timing diagram window: Tools > Timing Diagram, and the hook through
// which every change of the cached settings reaches it.
#include "panel/VTLK40_Main.h"

#include "protocol/Channels.h"
#include "tools/TimingDiagramWindow.h"

TimingSettings TMainForm::timingSettings() const
{
    TimingSettings s;
    s.period = SystemPeriod;
    s.resolution = ResolutionStep;
    s.systemMode = SystemMode;
    s.systemBurstCount = SystemBurstCount;
    s.systemDutyOnCount = SystemDutyOnCount;
    s.systemDutyOffCount = SystemDutyOffCount;
    s.extTriggerMode = ExtTriggerMode;
    for (int n = 1; n <= kPanelChannels; ++n) {
        s.channel(n) = ChannelStates[n];
        s.unknown[std::size_t(n - 1)] = m_record->channelUnknown(n);
    }
    return s;
}

void TMainForm::TimingDiagram1Click(QObject *)
{
    if (!TimingDiagramForm)
        TimingDiagramForm = new TTimingDiagramWindow([this] { return timingSettings(); }, this);
    TimingDiagramForm->showDiagram();
}

void TMainForm::cachedStateChanged()
{
    if (TimingDiagramForm)
        TimingDiagramForm->stateChanged();
}
