// The block-queue entries that a plug-in with queues of its own replaces: the default-adapter execute
// and the queue capacity.
#include "adapter_tables.h"
#include "brisklink_layer.h"

namespace {

constexpr int MaxBlockOperations = 0xFFFF;

}  // namespace

// Clause-22 adapters execute with the clause-22 entry, which writes a fetch row per value.
uint32_t* KV_API_MDIO_BlockOperationExecute(uint32_t phySelector)
{
    const uint32_t adapter = HW_GetDefaultAdapter();
    if (!adapterRowValid(adapter)) {
        return nullptr;
    }
    if (clause22Set(adapter)) {
        return KV_API_MDIO_BlockOperationExecute_C22_Abstarcted(phySelector);
    }
    return KV_API_MDIO_BlockOperationExecute_Abstarcted(phySelector);
}

// The layer counts nothing: the back end decides how much it holds before it sends.
int KV_API_MDIO_MaxBlockOperations(void)
{
    return MaxBlockOperations;
}
