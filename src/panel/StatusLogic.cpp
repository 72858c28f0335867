#include "panel/StatusLogic.h"

#include <array>

// QString::asprintf formats numbers in the C locale, so the point stays a
// point whatever the operator's locale.

QString shotCountText(quint32 count)
{
    return QString::asprintf("Count: %10u", static_cast<unsigned int>(count));
}

QString periodText(double seconds)
{
    return QString::asprintf("P: %11.10f", seconds);
}

QString faultText(int code)
{
    static constexpr std::array<const char *, 3> kTexts{"Over Current Error",
                                                        "Over Temperature Error", "Fan Failure"};
    if (code < 1 || code > int(kTexts.size()))
        return {};
    return QString::fromLatin1(kTexts[size_t(code - 1)]);
}
