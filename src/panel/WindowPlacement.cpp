#include "panel/WindowPlacement.h"

#include <algorithm>

namespace
{

// One axis: the far edge pulled in first, then the near edge, so that a
// frame too large for the screen ends up at its near edge.
int placeAxis(int wanted, int extent, int low, int size)
{
    return std::max(std::min(wanted, low + size - extent), low);
}

} // namespace

QPoint placeWithin(QPoint wanted, QSize frameSize, const QRect &available)
{
    if (!available.isValid())
        return wanted;
    return {placeAxis(wanted.x(), frameSize.width(), available.x(), available.width()),
            placeAxis(wanted.y(), frameSize.height(), available.y(), available.height())};
}
