// Identification replies: any bytes the port delivers go through the parser.

#include "protocol/Identity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply =
        QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const TIdentity before{"VTL", "K40", 40123, "2.1.0", "1.3.2", 2};
    const TIdentity id = parseIdnReply(reply, before);
    // Every field comes from the reply or from before: never longer than both.
    const qsizetype limit = reply.size() + 8;
    if (id.InstrumentMaker.size() > limit || id.InstrumentModel.size() > limit ||
        id.FirmwareVersion.size() > limit || id.FpgaVersion.size() > limit)
        std::abort();
    // Parsing the same reply over its own result changes nothing.
    if (parseIdnReply(reply, id) != id)
        std::abort();
    return 0;
}
