// The SPI flash driver: the flash chip behind the MAC's flash interface (registers 0x100-0x10C and
// 0x530-0x53C), one SPI transaction at a time. Identification, parameters, streamed read, erase,
// program, verify, image provisioning and the operations bound to a DeviceHandle.
//
// Every operation takes a flash context and returns 0 or a FlashStatus code. All register traffic goes
// through apiRead32/apiWrite32 with the context's bus selector; messages go to standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kv/device.h"

enum FlashStatus : int {
    FlashReady = 200,                   // the flash reports ready (callers turn it into 0)
    FlashIdle = 201,                    // the interface is idle
    FlashPageSizeNotPowerOfTwo = 202,   // an AT45 flash with 264/528-byte pages
    FlashInterfaceTimeout = 203,
    FlashBusyTimeout = 204,
    FlashNotIdentified = 205,           // no context, a DC-slave PHY, or an unknown chip
    FlashTypeUnsupported = 206,         // no parameters (types 100, 101), or a page size out of range
    FlashImageCrcError = 207,
    FlashImageTooLarge = 208,
    FlashVerifyMismatch = 209,
    FlashPowerCycleNeeded = 210,        // the AT45 page size changed; cycle the flash power
    FlashProvisioningTooLarge = 228,
    FlashAddressOutOfRange = 244,
    FlashRangeNotErasable = 245,
};

// Flash types found by identification (0-25 the table's chips).
constexpr uint32_t FlashTypeAt45db041d = 1;
constexpr uint32_t FlashTypeDiscoverable = 90;
constexpr uint32_t FlashTypeDcSlave = 100;
constexpr uint32_t FlashTypeUnknown = 101;

// Interface kinds: 0 a DC-slave PHY, 5 and 6 the two MAC flash-interface variants.
constexpr uint32_t FlashKindDcSlave = 0;
constexpr uint32_t FlashKindMac5 = 5;
constexpr uint32_t FlashKindMac6 = 6;

// Interface registers (MAC address space).
constexpr uint32_t FlashRegCommand = 0x100;
constexpr uint32_t FlashRegCrc = 0x104;
constexpr uint32_t FlashRegAddress = 0x108;
constexpr uint32_t FlashRegData = 0x10C;
constexpr uint32_t FlashRegFormat = 0x530;
constexpr uint32_t FlashRegConfig = 0x534;
constexpr uint32_t FlashUpperHalf = 0x04000000;   // address bit 26: bits 31:16 of the register

// The flash's address register holds 24 bits: nothing at or above this is reachable.
constexpr uint64_t FlashAddressLimit = 0x1000000;

struct FlashParameters {
    uint32_t type;
    uint16_t chipEraseOpcode;
    uint16_t writeEnableOpcode;
    uint16_t writeStatusOpcode;
    uint16_t statusValue;
    uint16_t readStatusOpcode;
    uint16_t busyMask;
    uint16_t readyWhenSet;
    uint16_t readOpcode;
    uint16_t programOpcode;
    uint16_t sectorEraseOpcode;
    uint16_t block64EraseOpcode;
    uint16_t pageSize;
    uint16_t pagesPerSector;
    uint16_t pagesPerBlock64;
    uint32_t pollTimeoutSeconds;        // computed in full width (an SFDP chip can ask for more than 65535 s)
    uint16_t writeEnableCommand, writeEnableFormat;
    // The write enable in front of a program or erase: always 0x06, because the volatile status
    // write enable (0x50) of some SFDP chips does not set the write-enable latch.
    uint16_t programEnableCommand, programEnableFormat;
    uint16_t chipEraseCommand, chipEraseFormat;
    uint16_t writeStatusCommand, writeStatusFormat;
    uint16_t readStatusCommand, readStatusFormat;
    uint16_t readCommand;
    uint16_t readStreamCommand, streamFormat;
    uint16_t programStreamCommand, programFormat;
    uint16_t programLastCommand;
    uint16_t pageSizeCommand, pageSizeFormat;
    uint32_t chipSize;
};

struct FlashContext {
    uint32_t kind;
    uint32_t selector;
    uint16_t savedCommand, savedFormat, savedConfig, saved404;
    uint32_t type;
    uint32_t id;
    FlashParameters params;
};

// Process-wide quiet switch: most messages are printed only while it is 0.
extern int flashQuiet;

// Registers and transactions.
uint32_t flashRegRead(uint32_t selector, uint32_t address);
void flashRegWrite(uint32_t selector, uint32_t address, uint32_t value);
struct FlashCommandWords {
    uint16_t command;
    uint16_t format;
};
FlashCommandWords flashComposeCommand(uint32_t kind, uint32_t opcode, uint32_t cont, uint32_t write,
                                      uint32_t addressBytes, uint32_t dummyBytes, uint32_t dataBytes);
int flashWaitIdle(FlashContext* context);
int flashWaitReady(FlashContext* context, const FlashParameters* parameters);
void flashInterfaceOpen(FlashContext* context, uint32_t mode, uint32_t config);
void flashInterfaceClose(FlashContext* context);
uint32_t flashSfdpRead(FlashContext* context, uint32_t address);

// The register helpers the operations share: a 32-bit value of a register, a transaction's address.
uint32_t flashRead32(FlashContext* context, uint32_t address);
void flashWriteAddress(FlashContext* context, uint32_t address);
bool flashKindHasInterface(uint32_t kind);
bool flashTypeIsAt45NoEnable(uint32_t type);   // types 1, 2, 9 and 20

// Chips.
int flashIdentify(FlashContext* context, uint32_t* type, uint32_t* id);
int flashIdentifyChip(FlashContext* context, uint32_t* type);
int flashGetParameters(FlashContext* context, uint32_t type, FlashParameters* parameters);
const char* flashTypeName(uint32_t type);   // the table's name, or nullptr

// SFDP: the parameters of a discoverable chip from its tables, read through readWord (the 32-bit
// SFDP word at an SFDP address). Never divides by zero and reads a bounded number of words.
using FlashSfdpReader = uint32_t (*)(void* user, uint32_t address);
void flashSfdpParameters(FlashSfdpReader readWord, void* user, FlashParameters* parameters);

// Whether the parameters allow page-wise work (a page of 4 to 4096 bytes), and which erase units
// exist (an opcode other than 0 and 0xFF with a non-zero page count).
bool flashPageSizeUsable(const FlashParameters* parameters);
bool flashHasSectorErase(const FlashParameters* parameters);
bool flashHasBlockErase(const FlashParameters* parameters);

// Read.
int flashRead(FlashContext* context, uint32_t type, uint32_t address, uint32_t size, uint8_t* buffer,
              uint32_t* done, int quiet);
int flashReadRange(FlashContext* context, uint32_t address, uint32_t size, uint8_t* buffer);

// Commands, erase, program, verify.
int flashIssueCommand(FlashContext* context, const FlashParameters* parameters, uint32_t command,
                      uint32_t format, const uint32_t* address);
int flashReadStatus(FlashContext* context, uint32_t command, uint32_t format, uint32_t* status);
int flashReadStatusWord(FlashContext* context, const FlashParameters* parameters, uint32_t* status);
int flashEraseCommand(FlashContext* context, const FlashParameters* parameters, uint32_t command,
                      uint32_t format, uint32_t address);
int flashEraseAt(FlashContext* context, const FlashParameters* parameters, uint32_t opcode, uint32_t address);
int flashChipErase(FlashContext* context, const FlashParameters* parameters);
int flashEraseAll(FlashContext* context);
// opcodeOverride < 0: none.
int flashProgram(FlashContext* context, const FlashParameters* parameters, int opcodeOverride,
                 uint32_t address, uint32_t count, const uint8_t* data, uint32_t* written);
int flashAt45PageSizeCheck(FlashContext* context, const FlashParameters* parameters);
int flashAt45PageSizeSet(FlashContext* context, const FlashParameters* parameters);
// expectedCrc < 0: none.
int flashVerify(FlashContext* context, uint32_t type, uint32_t count, const uint8_t* data,
                int32_t expectedCrc, int silent);
int flashProgramImage(FlashContext* context, uint32_t type, uint32_t count, const uint8_t* data,
                      int32_t expectedCrc, int verifyAfter, int silent, int interfaceCrc);
// Reads back [address, address + count) and compares it with data: 0, 209, or a read's code.
int flashCheckWritten(FlashContext* context, const FlashParameters* parameters, uint32_t address,
                      uint32_t count, const uint8_t* data);

// Images.
uint16_t flashCrc16(const uint8_t* data, size_t start, size_t end);
int flashProgramImageFile(FlashContext* context, uint32_t length, const uint8_t* image);
int flashVerifyImageFile(FlashContext* context, uint32_t length, const uint8_t* image);
int flashProgramImageWithCrc(FlashContext* context, uint32_t length, const uint8_t* image, uint32_t config,
                             int reportMode);
// Inserts the table into the image in place (then programs it); table may be null.
int flashProvisionImage(FlashContext* context, uint32_t imageLength, uint8_t* image, uint32_t tableLength,
                        const uint8_t* table);
// The insertion alone, without programming: 0, 207 or 228 (also for offsets outside the image).
int flashProvisionInsert(uint32_t kind, uint32_t imageLength, uint8_t* image, uint32_t tableLength,
                         const uint8_t* table);
struct FlashImageInfo {
    uint32_t type;
    uint32_t programmed;
    char text[62];
    uint8_t byte62, byte63, byte61;
};
int flashReadImageInfo(FlashContext* context, FlashImageInfo* info);
int flashCheckNcbCrc(const uint8_t* record, size_t recordLength);

// Bound to a device.
int devFlashOpen(DeviceHandle* handle, uint32_t kind);
void devFlashClose(DeviceHandle* handle);
int devFlashRead(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t size);
FlashContext* devFlashContext(DeviceHandle* handle);
void flashInterfaceResetPulse(DeviceHandle* handle);
void flashInterfaceConfigure(DeviceHandle* handle, uint32_t value);
int devFlashEraseRange(DeviceHandle* handle, uint32_t start, uint32_t length, uint32_t* first, uint32_t* erased);
int devFlashProgram(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t count);
int devFlashUpdate(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t count);
int flashUpdateRange(FlashContext* context, uint32_t type, uint32_t mode, uint32_t address, uint32_t count,
                     const uint8_t* data, uint32_t* written);
int flashRewriteSectors(FlashContext* context, const FlashParameters* parameters, int opcodeOverride,
                        uint32_t start, uint32_t end);

// Time and output.
uint64_t flashClock100ns();
void flashSpin(uint64_t ticks);
void flashSleepMs(uint32_t ms);
void flashLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
