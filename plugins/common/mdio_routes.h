// The clause-45 routes of KV_API_MDIO_Read and KV_API_MDIO_Write after the clause-22 decision, so
// that a plug-in that answers clause 45 over clause 22 in its own way can keep the same routes.
// adapter is the default adapter (a valid table row); phySelector is handed on unchanged.
#pragma once

#include <cstdint>

uint32_t routedMdioRead(uint32_t adapter, uint32_t phySelector, uint32_t mmd, uint32_t reg);
void routedMdioWrite(uint32_t adapter, uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value);
