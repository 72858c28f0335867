#pragma once

// Each panel under test starts from the program's state at launch, on its own
// port folder: what an earlier panel in the same process left is cleared.

#include "link/Communication.h"
#include "protocol/Channels.h"
#include "protocol/Identity.h"

#include <QString>
#include <QtGlobal>

inline void freshPanelProcess(const QString &portDir)
{
    qputenv("VTLK40_PORT_DIR", portDir.toLocal8Bit());
    resetIdentity();
    ResetCommunication();
    ChannelCount = 0;
    ChannelStates = TChannelStates{};
}
