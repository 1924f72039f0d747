// The queue capacity the layer advises when the back end sets no bound of its own: the layer counts
// nothing, the back end decides how much it holds before it sends. A back end with a bound answers
// this entry itself and leaves this file out.
#include "brisklink_layer.h"

namespace {

constexpr int MaxBlockOperations = 0xFFFF;

}  // namespace

int KV_API_MDIO_MaxBlockOperations(void)
{
    return MaxBlockOperations;
}
