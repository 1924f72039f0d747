// The firmware log catalogue from arbitrary YAML: loaded or refused, and every entry it keeps has a
// format that fits its argument types.
#include <cstdlib>

#include "fuzz_args.h"
#include "fwlog.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FwLogCatalogue catalogue;
    const int status = fwLogCatalogueLoadBytes(data, size, &catalogue);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    for (const FwLogMsgList* list : {&catalogue.shortList, &catalogue.longList}) {
        for (const FwLogMsgInfo& entry : *list) {
            if (!fwLogFormatFits(entry.fmt, entry.args) || entry.name[32] != '\0' || entry.fmt[256] != '\0') {
                std::abort();
            }
        }
    }
    return 0;
}
