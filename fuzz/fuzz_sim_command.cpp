// The simulator's command parser: one instrument fed every line of the input.

#include "simulator/SimInstrument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sim::SimInstrument instrument;
    std::chrono::nanoseconds now{0};
    instrument.setClock([&now] { return now; });
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : input.split('\n')) {
        now += std::chrono::milliseconds(37);
        const QByteArray reply = instrument.handleLine(line);
        // One line back, never a bare terminator inside it.
        if (reply.isEmpty() || reply.contains('\r'))
            std::abort();
        instrument.respond(line);
    }
    return 0;
}
