// The end-of-response notation ("#13#10", "OK#13", literal text) and a port
// that is given the result as its terminator.

#include "link/ZRComPort.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray notation(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray raw = TZRComPort::endOfResponseRaw(notation);
    // A notation never yields more bytes than it has, except by its literal fallback.
    if (raw.size() > notation.size())
        std::abort();
    if (!notation.contains('#') && raw != notation)
        std::abort();

    TZRComPort port;
    port.setEndOfResponse(notation);
    if (port.EndOfResponse() != notation || port.EndOfResponseRaw() != raw)
        std::abort();
    return 0;
}
