// HW_Read and HW_Write: clause-45 access by adapter and PHY. MMD 0x0A and 0x1C are not reachable this
// way (the library serves PHY memory itself); MMD 0x0B and 0x1B take the PHY firmware's mailbox when
// the adapter delegates them, else their indirect route; every other MMD is a plain access.
#include "adapter_tables.h"
#include "brisklink_layer.h"
#include "mdio_routes.h"

namespace {

constexpr uint32_t MmdPhyMemory = 0x0A;
constexpr uint32_t MmdTge = 0x0B;
constexpr uint32_t MmdSerdes = 0x1B;
constexpr uint32_t MmdPaged = 0x1C;

}  // namespace

uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    if (mmd == MmdPhyMemory || mmd == MmdPaged) {
        return 0;
    }
    if (mmd == MmdTge || mmd == MmdSerdes) {
        if (!adapterRowValid(adapter)) {
            return 0;
        }
        return indirectMmdRead(adapter, phy, mmd, reg);
    }
    const uint32_t value = HW_Read_Abstracted(adapter, phy, mmd, reg);
    HW_Logging_MDIORead(adapter, phy, mmd, reg, value);
    return value;
}

void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (mmd == MmdPhyMemory || mmd == MmdPaged) {
        return;
    }
    if (mmd == MmdTge || mmd == MmdSerdes) {
        if (!adapterRowValid(adapter)) {
            return;
        }
        indirectMmdWrite(adapter, phy, mmd, reg, value);
        return;
    }
    HW_Write_Abstracted(adapter, phy, mmd, reg, value);
    HW_Logging_MDIOWrite(adapter, phy, mmd, reg, value);
}
