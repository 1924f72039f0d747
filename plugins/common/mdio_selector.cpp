// KV_API_MDIO_Read and KV_API_MDIO_Write: clause-45 access by PhySelector on the default adapter.
//
// The default adapter picks the routing flags and fills the adapter column of the trace rows; the
// selector itself is handed on unchanged, as the PHY of the routes and as the selector of the
// back-end entries. In order: clause 45 over clause 22 when the adapter uses it, then the routes of
// mdio_routes.cpp (delegation to the PHY firmware, then the route of the MMD).
#include "adapter_tables.h"
#include "brisklink_layer.h"
#include "mdio_routes.h"

namespace {

// Clause-22 registers of the MMD access method.
constexpr uint32_t C22MmdControl = 13;
constexpr uint32_t C22MmdData = 14;
constexpr uint32_t C22DataNoIncrement = 0x4000;

}  // namespace

uint32_t KV_API_MDIO_Read(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    const uint32_t adapter = HW_GetDefaultAdapter();
    if (!adapterRowValid(adapter)) {
        return 0;
    }
    if (clause22Set(adapter)) {
        KV_API_MDIO_Write_C22(phySelector, C22MmdControl, mmd & 0x1F);
        KV_API_MDIO_Write_C22(phySelector, C22MmdData, reg);
        KV_API_MDIO_Write_C22(phySelector, C22MmdControl, (mmd & 0x1F) | C22DataNoIncrement);
        return KV_API_MDIO_Read_C22(phySelector, C22MmdData);
    }
    return routedMdioRead(adapter, phySelector, mmd, reg);
}

void KV_API_MDIO_Write(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    const uint32_t adapter = HW_GetDefaultAdapter();
    if (!adapterRowValid(adapter)) {
        return;
    }
    if (clause22Set(adapter)) {
        KV_API_MDIO_Write_C22(phySelector, C22MmdControl, mmd & 0x1F);
        KV_API_MDIO_Write_C22(phySelector, C22MmdData, reg);
        KV_API_MDIO_Write_C22(phySelector, C22MmdControl, (mmd & 0x1F) | C22DataNoIncrement);
        KV_API_MDIO_Write_C22(phySelector, C22MmdData, value);
        return;
    }
    routedMdioWrite(adapter, phySelector, mmd, reg, value);
}
