/*
 * The further exports of the plug-in interface layer: what a plug-in built on the layer offers beyond
 * the functions the common device library binds (brisklink_api.h).
 *
 * The generic tier (trace log, PHY routing, queued-operation wrappers, register wrappers) reaches the
 * device only through the back-end entries declared here (the names ending in _Abstracted or
 * _Abstarcted, and a few plain ones), which every plug-in defines itself; they are bound inside the
 * plug-in when it is linked.
 *
 * All adapter numbers, PHY addresses, MMDs, register addresses and 32-bit values are unsigned 32-bit
 * integers; an MDIO register value travels in the low 16 bits. A PhySelector with bit 31 set carries
 * the adapter in bits 30-16 and the PHY in bits 15-0; with bit 31 clear it is a PHY on the default
 * adapter.
 */
#ifndef BRISKLINK_LAYER_H
#define BRISKLINK_LAYER_H

#include <stdint.h>
#include <stdio.h>

#include "brisklink_api.h"

#ifdef __cplusplus
#include <vector>
extern "C" {
#endif

#if defined(__GNUC__)
/* On GCC and compatible compilers the format string is argument f and its values start at argument
   a, so every call of HW_Log (3, 4) has its format and extra arguments checked as printf would
   check them. */
#define BRISKLINK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
/* Other compilers get an empty macro: the declarations still compile, only without the format
   check. */
#define BRISKLINK_PRINTF(f, a)
#endif

/* Rows of the delegation and clause-45-over-clause-22 tables: one per adapter number. */
#define BRISKLINK_ADAPTER_ROWS 3000
/* This is the column count of delegationStatus, so with 3000 rows that table holds 3000 × 5 =
   15000 uint32_t entries; an adapter number of 3000 or more has no row in it or in clause22Enable. */
#define BRISKLINK_DELEGATION_TYPES 5

#pragma GCC visibility push(default)

/* ---- Devices: further queries and the default PHY ---- */
const char* HW_Device_FullName(uint32_t adapter);
const char* HW_Device_Revision(uint32_t adapter);
uint32_t HW_GetDefault_PHY_ID(void);
void HW_SetDefault_PHY_ID(uint32_t phy);
void HW_CallException(void);
/* It is exported as a plain global with default visibility, so any code linked with the plug-in
   can read or change it directly. */
extern uint32_t Default_PHY_ID;

/* ---- Clause-45 PHY access: generic entries ---- */
uint32_t KV_API_MDIO_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg);
/* The default-PHY read entries take only mmd and reg, so the PHY comes from the default setting
   rather than from an argument. */
uint32_t HW_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg);
void KV_API_MDIO_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value);
void HW_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value);
/* phySelectors points to count PhySelectors, each in the bit-31 layout above, and mmd, reg and
   value are one set shared by all of them. */
void KV_API_MDIO_Write_Multi(const uint32_t* phySelectors, uint32_t count, uint32_t mmd, uint32_t reg,
                             uint32_t value);

/* ---- Clause-45 and clause-22 PHY access: back-end entries ---- */
uint32_t HW_Read_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
/* mdio_backend.cpp defines this as a guarded call of HW_Interface_Object.writeAdapter with the
   same five arguments. */
void HW_Write_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
/* The clause-45 routes send every plain access through this entry with the caller's selector
   unchanged. A selector with bit 31 set therefore reaches its own adapter, even though the routing
   flags came from the default adapter. */
uint32_t KV_API_MDIO_Read_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg);
void KV_API_MDIO_Write_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value);
/* The clause-22 forms take a register number but no MMD. The adapter forms name adapter and PHY
   separately, while the KV_API forms pack both into one PhySelector. */
uint32_t HW_Read_C22_Abstracted(uint32_t adapter, uint32_t phy, uint32_t reg);
void HW_Write_C22_Abstracted(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value);
uint32_t KV_API_MDIO_Read_C22_Abstracted(uint32_t phySelector, uint32_t reg);
void KV_API_MDIO_Write_C22_Abstracted(uint32_t phySelector, uint32_t reg, uint32_t value);
uint32_t HW_Read_C22(uint32_t adapter, uint32_t phy, uint32_t reg);
void HW_Write_C22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value);
/* KV_API_MDIO_Read and KV_API_MDIO_Write use this pair for clause 45 over clause 22. Register 13
   gets mmd & 0x1F, register 14 gets the register address, register 13 then gets the MMD with
   0x4000 set, and register 14 carries the data. For MMD 0x1E, register 0x0200, that is writes of
   0x001E, 0x0200 and 0x401E, followed by the read or write of register 14. */
uint32_t KV_API_MDIO_Read_C22(uint32_t phySelector, uint32_t reg);
void KV_API_MDIO_Write_C22(uint32_t phySelector, uint32_t reg, uint32_t value);

/* ---- Delegation to the PHY firmware and clause 45 over clause 22 ---- */
extern uint32_t delegationStatus[BRISKLINK_ADAPTER_ROWS][BRISKLINK_DELEGATION_TYPES];
extern uint32_t clause22Enable[BRISKLINK_ADAPTER_ROWS];
void HW_InitializeDelegations(void);
/* type and adapter match the two dimensions of delegationStatus (5 types, 3000 adapter rows), and
   the int result is the only report back to the caller. */
int HW_SetDelegationType(uint32_t type, uint32_t adapter, uint32_t state);
int HW_GetDelegationType(uint32_t type, uint32_t adapter);
/* routedMdioRead asks this before anything else, and a nonzero result sends the access to
   readRegisterViaPifMailbox. Delegation therefore overrides the PHY memory window, the indirect
   and paged paths, and the plain access. */
int shouldDelegateRead(uint32_t adapter, uint32_t mmd, uint32_t reg);
/* It plays the same role for routedMdioWrite, whose delegated write goes to
   writeRegisterViaPifMailbox. */
int shouldDelegateWrite(uint32_t adapter, uint32_t mmd, uint32_t reg);
int isNECRegister(uint32_t mmd, uint32_t reg);
int isDECRegister(uint32_t mmd, uint32_t reg);
void HW_InitializeClause22(void);
void HW_EnableClause45OverClause22(uint32_t adapter);
void HW_DisableClause45OverClause22(uint32_t adapter);
/* The state comes back as a uint32_t per adapter, matching the one flag per adapter row in
   clause22Enable. */
uint32_t HW_GetClause45OverClause22State(uint32_t adapter);

/* ---- Indirect PHY routes ---- */
uint32_t readRegisterViaPifMailbox(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
/* mdio_routes.cpp reaches this two ways: directly when shouldDelegateWrite returns nonzero, and
   from indirectMmdWrite for MMD 0x0B or 0x1B when the adapter delegates that MMD. In both cases
   phy is the caller's full PhySelector, not a bare PHY number. */
void writeRegisterViaPifMailbox(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
/* This is indirectMmdRead's route for MMD 0x1B when the adapter does not delegate the SERDES type;
   address is the clause-45 register number, passed unchanged. */
uint32_t synSdControlRegRead(uint32_t adapter, uint32_t phy, uint32_t address);
void synSdControlRegWrite(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
/* This is the route for MMD 0x0B when the adapter does not delegate the TGE type, again with the
   register number as the address. */
uint32_t tgeIndirectRegisterRead(uint32_t adapter, uint32_t phy, uint32_t address);
void tgeIndirectRegisterWrite(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
uint32_t gfeSmiRegisterGet(uint32_t adapter, uint32_t phy, uint32_t smiReg);
void gfeSmiRegisterSet(uint32_t adapter, uint32_t phy, uint32_t smiReg, uint32_t value);
uint32_t gfeIndirectRegisterGet(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t bank);
void gfeIndirectRegisterSet(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t bank, uint32_t value);

/* ---- Block operation queues: generic entries ---- */
void HW_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg);
/* The queue entries return nothing, so a queued read yields no value at the call and its result
   can only be had later from the uint32_t* of an execute entry. */
void HW_BlockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
void HW_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
void HW_BlockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
void HW_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg);
void KV_API_MDIO_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg);
void HW_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value);
void KV_API_MDIO_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value);
/* The 32- and 64-bit queue entries take a single address and no MMD, unlike the MDIO queue
   entries. */
void HW_BlockRead32(uint32_t phy, uint32_t address);
void HW_BlockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address);
void KV_API_BlockRead32(uint32_t phySelector, uint32_t address);
void HW_BlockWrite32(uint32_t phy, uint32_t address, uint32_t value);
void HW_BlockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void KV_API_BlockWrite32(uint32_t phySelector, uint32_t address, uint32_t value);
void HW_BlockRead64(uint32_t phy, uint32_t address);
void HW_BlockRead64Adapter(uint32_t adapter, uint32_t phy, uint32_t address);
void KV_API_BlockRead64(uint32_t phySelector, uint32_t address);
/* 64-bit values travel as uint64_t, while the address stays 32 bits wide. */
void HW_BlockWrite64(uint32_t phy, uint32_t address, uint64_t value);
void HW_BlockWrite64Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value);
void KV_API_BlockWrite64(uint32_t phySelector, uint32_t address, uint64_t value);
int KV_API_MDIO_SupportsBlockOperations(void);

/* ---- Block operation queues: back-end entries ---- */
void HW_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg);
void HW_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
void HW_BlockReadAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
void HW_BlockWriteAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
void KV_API_MDIO_BlockRead_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg);
void KV_API_MDIO_BlockWrite_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value);
void HW_BlockRead32Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_BlockWrite32Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_BlockRead32_Abstracted(uint32_t phy, uint32_t address);
void KV_API_BlockRead32_Abstracted(uint32_t phySelector, uint32_t address);
void HW_BlockWrite32_Abstracted(uint32_t phy, uint32_t address, uint32_t value);
void KV_API_BlockWrite32_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value);
void HW_BlockRead64Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_BlockWrite64Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value);
void HW_BlockRead64_Abstracted(uint32_t phy, uint32_t address);
void KV_API_BlockRead64_Abstracted(uint32_t phySelector, uint32_t address);
void HW_BlockWrite64_Abstracted(uint32_t phy, uint32_t address, uint64_t value);
void KV_API_BlockWrite64_Abstracted(uint32_t phySelector, uint32_t address, uint64_t value);
/* Execute entries come in clause-45 and _C22 forms. Each form exists by adapter and PHY, by PHY on
   the default adapter, and by PhySelector. */
uint32_t* HW_BlockOperationExecuteAdapter(uint32_t adapter, uint32_t phy);
uint32_t* HW_BlockOperationExecute(uint32_t phy);
uint32_t* HW_BlockOperationExecuteAdapter_C22(uint32_t adapter, uint32_t phy);
uint32_t* HW_BlockOperationExecute_C22(uint32_t phy);
uint32_t* KV_API_MDIO_BlockOperationExecute_Abstarcted(uint32_t phySelector);
uint32_t* KV_API_MDIO_BlockOperationExecute_C22_Abstarcted(uint32_t phySelector);
int HW_BlockReadQueueSize(void);

/* ---- Registers at 8, 16 and 64 bits: generic entries (32 and 64 by adapter are in brisklink_api.h) ---- */
uint32_t HW_Read8(uint32_t adapter, uint32_t phy, uint32_t address);
uint32_t HW_Read16(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_Write8(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_Write16(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
/* The HW_API forms take a PhySelector in place of adapter and PHY, in the same bit-31 layout as
   the KV_API entries. */
uint32_t HW_API_Read8(uint32_t phySelector, uint32_t address);
uint32_t HW_API_Read16(uint32_t phySelector, uint32_t address);
void HW_API_Write8(uint32_t phySelector, uint32_t address, uint32_t value);
void HW_API_Write16(uint32_t phySelector, uint32_t address, uint32_t value);
uint64_t HW_API_Read64(uint32_t phySelector, uint32_t address);
void HW_API_Write64(uint32_t phySelector, uint32_t address, uint64_t value);

/* ---- Registers: back-end entries ---- */
uint32_t HW_Read32_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_Write32_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
uint32_t KV_API_Read32_Abstracted(uint32_t phySelector, uint32_t address);
void KV_API_Write32_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value);
/* These take no address parameter, so the address they act on is state held outside the call.
   Their result therefore depends on the order of the accesses made before them on that adapter and
   PHY. */
uint32_t HW_Read32PreIncrementAddress_Abstracted(uint32_t adapter, uint32_t phy);
uint32_t HW_Read32CurrentAddress_Abstracted(uint32_t adapter, uint32_t phy);
void HW_Write32PreIncrementAddress_Abstracted(uint32_t adapter, uint32_t phy, uint32_t value);
void HW_Write32CurrentAddress_Abstracted(uint32_t adapter, uint32_t phy, uint32_t value);
uint32_t HW_Read32PreIncrementAddress(uint32_t adapter, uint32_t phy);
uint32_t HW_Read32CurrentAddress(uint32_t adapter, uint32_t phy);
void HW_Write32PreIncrementAddress(uint32_t adapter, uint32_t phy, uint32_t value);
void HW_Write32CurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value);
uint32_t HW_Read8_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address);
uint32_t HW_Read16_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address);
uint64_t HW_Read64_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_Write8_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_Write16_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_Write64_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value);
uint32_t KV_API_Read8_Abstracted(uint32_t phySelector, uint32_t address);
uint32_t KV_API_Read16_Abstracted(uint32_t phySelector, uint32_t address);
uint64_t KV_API_Read64_Abstracted(uint32_t phySelector, uint32_t address);
void KV_API_Write8_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value);
void KV_API_Write16_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value);
void KV_API_Write64_Abstracted(uint32_t phySelector, uint32_t address, uint64_t value);

/* ---- Adapter board registers and J3 GPIO (I2C is below, outside the C block) ---- */
uint32_t Board_Read(uint32_t address);
/* Board_Read and Board_Write have no adapter argument, unlike their Adapter forms, so the adapter
   they act on is chosen outside the call. */
uint32_t Board_ReadAdapter(uint32_t adapter, uint32_t address);
void Board_Write(uint32_t address, uint32_t value);
void Board_WriteAdapter(uint32_t adapter, uint32_t address, uint32_t value);
void HW_GpioSetAdapter(uint32_t adapter, uint32_t pin, uint32_t level);
/* The pin level comes back through level rather than as a return value, so level must point to
   writable storage. */
void HW_GpioGetAdapter(uint32_t adapter, uint32_t pin, uint8_t* level);

/* ---- Access trace log ---- */
extern FILE* HW_log;
extern int loggingToFile;
void HW_EnableLoggingStdout(void);
void HW_EnableLoggingStderr(void);
/* HW_EnableLoggingStdout and HW_EnableLoggingStderr each name a standard stream, while this form
   takes any FILE* the caller supplies. */
void HW_EnableLogging(FILE* stream);
void HW_DisableLogging(int closeStream);
void HW_Logging_WriteColumnHeaders(void);
void HW_Logging_Initialize(void);
/* When BRISKLINK_PRINTF expands, calls are checked as printf calls would be: format is argument 3
   and its values start at argument 4, after level and category. */
void HW_Log(int level, int category, const char* format, ...) BRISKLINK_PRINTF(3, 4);
void HW_LogMsg(const char* text);
/* mdio_routes.cpp writes one such row after each back-end write it makes itself. The row has the
   default adapter in the adapter column and the whole PhySelector in the phy column. */
void HW_Logging_MDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
/* The read row is written after the access and carries the value the back end returned. */
void HW_Logging_MDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
void HW_Logging_BlockMDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
/* A queued read has no value yet, so its row carries none; the Fetch form below is the one that
   takes the value. */
void HW_Logging_BlockMDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
/* The three middle parameters are named unused and keep the value in the last position, as in the
   other MDIO rows. */
void HW_Logging_BlockMDIOFetch(uint32_t adapter, uint32_t phy, uint32_t unused1, uint32_t unused2,
                               uint32_t unused3, uint32_t value);
void HW_Logging_Write32(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_Logging_Read32(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_Logging_BlockWrite32(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value);
void HW_Logging_BlockRead32(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_Logging_BlockFetch32(uint32_t adapter, uint32_t phy, uint32_t unused1, uint32_t unused2, uint32_t value);
void HW_Logging_Write64(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value);
void HW_Logging_Read64(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value);
void HW_Logging_BlockWrite64(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value);
void HW_Logging_BlockRead64(uint32_t adapter, uint32_t phy, uint32_t address);
void HW_Logging_BlockFetch64(uint32_t adapter, uint32_t phy, uint32_t unused1, uint32_t unused2, uint64_t value);
/* Config-space write rows record a mask beside the value, while the read form has no mask. */
void HW_Logging_MacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value);
void HW_Logging_MacConfigSpaceRead(uint32_t adapter, uint32_t offset, uint32_t value);
void HW_Logging_BlockMacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value);
void HW_Logging_BlockMacConfigSpaceRead(uint32_t adapter, uint32_t offset);

#pragma GCC visibility pop

#ifdef __cplusplus
}

/* The two I2C exports keep their C++ symbol names, which encode their parameter types: a host that
 * binds plain names cannot call them. */
#pragma GCC visibility push(default)
void i2c_WriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<unsigned char>& bytes);
/* The bytes come back by value, so the caller owns the returned vector. i2c_WriteAdapter above
   takes its bytes by non-const reference, so it needs a named vector and cannot take a temporary. */
std::vector<unsigned char> i2c_ReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                           unsigned char regAddressLength, uint32_t readLength);
#pragma GCC visibility pop
#endif

#endif
