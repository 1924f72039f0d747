// Device families, device names and the open/close of devices.
#pragma once

#include <cstdint>

enum DeviceFamily : uint32_t {
    Auto = 0,   // guess the family from the device name
    Pci = 1,
    J3 = 2,
    Bb = 3,
    Tcp = 4,
    Diag = 5,
};

// The write-back register cache of a handle: registers in the order they were first touched.
struct RegisterCacheEntry {
    uint32_t addressAndDirty;   // bits 30:0 register address, bit 31 dirty
    uint32_t value;
};
struct RegisterCache {
    RegisterCacheEntry entries[512];
    uint32_t count;
};

// One open device. The caller owns it; devOpen clears and fills it, it stays valid until devClose.
struct DeviceHandle {
    uint32_t adapter : 14;      // the plug-in's adapter number
    uint32_t family : 3;        // DeviceFamily of the open
    uint32_t phyAddress : 7;    // the PHY's MDIO address
    uint32_t busAddress : 7;    // bus selector of every 32/64-bit register call (0 or 0x79)
    uint32_t cacheMode : 1;     // register cache mode
    const char* deviceName;     // as the plug-in reports it; owned by the plug-in
    RegisterCache* registerCache;
    void* flashContext;         // the SPI flash driver's context; set only by the flash tools
    int32_t tcpServerHandle;    // target server of the first TCP open, -1 for none
    uint8_t mdioSemDepth;       // nesting count of the MDIO hardware semaphore
};

struct PciAddress {
    uint16_t domain;
    uint8_t bus;
    uint8_t deviceFunction;     // device in bits 4:0, function in bits 7:5
};

struct TcpDeviceName {
    char server[30];
    char device[30];
};

// 1 to 5 for a family keyword (all upper or all lower case), else 0.
DeviceFamily devFamilyFromKeyword(const char* keyword);
DeviceFamily devDefaultFamily();
const char* devDefaultName();
// The family a device name selects when none is given (never Auto).
DeviceFamily devFamilyFromName(const char* name);

// Parses [domain-][bus:]device[.function] (hexadecimal); nullptr, or the reason it is no PCI address.
const char* pciNameParse(const char* name, PciAddress* out);
// Parses TCP[server,device]; 0, or 61 after printing the parse error.
int tcpNameParse(const char* name, TcpDeviceName* out);

int devOpen(const char* name, DeviceFamily family, DeviceHandle* handle);
void devClose(DeviceHandle* handle);
int devIsOpen(const DeviceHandle* handle);
int devListFamily(const char* keyword);
