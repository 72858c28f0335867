// Numeric reply conversions: QueryInt, QueryFloat and QueryInt64 read any
// bytes the instrument sends through these.

#include "link/Communication.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        trimControls(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
    int i = 0;
    qint64 wide = 0;
    double real = 0;
    const bool isInt = parseReplyInt(text, i);
    const bool isWide = parseReplyInt64(text, wide);
    const bool isReal = parseReplyFloat(text, real);
    // An int is also a 64-bit integer of the same value, and every integer is a number.
    if (isInt && (!isWide || wide != i))
        std::abort();
    if (isWide && !isInt && wide >= INT_MIN && wide <= INT_MAX)
        std::abort();
    if (isWide && !isReal)
        std::abort();
    if (isReal && !std::isfinite(real))
        std::abort();
    if (trimControls(trimRightControls(text)) != text)
        std::abort();
    return 0;
}
