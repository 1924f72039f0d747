// The clause-45 routes of KV_API_MDIO_Read and KV_API_MDIO_Write after the clause-22 decision, so
// that a plug-in that answers clause 45 over clause 22 in its own way can keep the same routes.
// adapter is the default adapter (a valid table row); phySelector is handed on unchanged.
#pragma once

#include <cstdint>

uint32_t routedMdioRead(uint32_t adapter, uint32_t phySelector, uint32_t mmd, uint32_t reg);
void routedMdioWrite(uint32_t adapter, uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value);

// MMD 0x0B (TGE) and 0x1B (SERDES bridge): through the PHY firmware's mailbox when the adapter
// delegates that MMD, else through its own indirect path. adapter is a valid table row.
uint32_t indirectMmdRead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
void indirectMmdWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
