// The default-adapter execute of the block queues: the clause-22 or the clause-45 execute of the plug-in.
#include "adapter_tables.h"
#include "brisklink_layer.h"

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
