// The notice every stand-in plug-in gives when it is loaded.
#include <cstdio>

#include "kvsim/model.h"

namespace kvsim {

void announceStandIn(const char* pluginFile)
{
    std::fprintf(stderr, "%s: this plug-in drives the KVC601 software model, not a hardware device\n",
                 pluginFile);
}

}  // namespace kvsim
