#pragma once

// The 99 queries of one read-back, in the order they reach the wire.

#include "protocol/CommandSet.h"

#include <QStringList>

inline QStringList readBackQueries()
{
    QStringList lines{"*IDN?"};
    for (SystemCmd cmd : kSystemReadBack)
        lines << systemQueryHeader(cmd) + '?';
    for (int n = 1; n <= kPanelChannels; ++n)
        for (ChannelCmd cmd : kChannelReadBack)
            lines << channelQueryHeader(n, cmd) + '?';
    return lines;
}
