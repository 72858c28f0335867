#pragma once

// Texts of the status poll: the counter labels and the fault label.

#include <QString>
#include <QtGlobal>

/// "Count: %10u": the count right-aligned in ten characters.
QString shotCountText(quint32 count);

/// "P: %11.10f": seconds with ten decimals and a point, at least 11 wide.
QString periodText(double seconds);

/// The fault label's text for an error status code (1 over current,
/// 2 over temperature, 3 fan failure); empty for any other code.
QString faultText(int code);
