// What the MAC firmware and the host share: byte access to MAC address space, the driver request
// area (MAC 0x12000, written by the host), the firmware status area (MAC 0x13000-0x137BB, written by
// the firmware) and the firmware's configuration in its DRAM; the readers of these records and
// their reports. Records are host images of the little-endian areas.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kv/device.h"
#include "kv/stats.h"

static_assert(std::endian::native == std::endian::little, "the firmware records are little-endian images");

struct FwVersion {
    uint8_t major;
    uint8_t minor;
    uint16_t build;
};

// MAC 0x13004.
struct FwVersionBlock {
    FwVersion bundle;
    FwVersion mac;
    FwVersion phy;
    uint8_t unused[4];
};
static_assert(sizeof(FwVersionBlock) == 16);

// Bits 3:0 operating mode (1 active, 2 sleep proxy, 3 low power, 4 shutdown); bits 4 to 13 flags.
struct FwLinkControl {
    uint16_t bits;
};

// Link flags, rates (bits 15:8), EEE rates (20:16), pause, downshift and its retries (31:28).
struct FwLinkOptions {
    uint32_t bits;
};

struct FwThermalControl {
    uint8_t flags;                    // bit 0 shutdown enable, bit 1 warning enable
    uint8_t shutdownTemperature;      // degrees Celsius
    uint8_t coldWarningTemperature;
    uint8_t hotWarningTemperature;
};

// When an LED shows the link and when it shows traffic: bits 5 10M, 4 100M, 3 1G, 2 2.5G, 1 5G,
// 0 10G, 6 lower, 7 max.
struct FwLedControl {
    uint8_t link;
    uint8_t traffic;
};

// The first 40 bytes of the driver request area.
struct FwDriverRequest {
    uint32_t mtu;                       // 0x00
    uint8_t unused0[4];
    uint8_t macAddress[6];              // 0x08, first byte first
    uint8_t unused1[2];
    FwLinkControl linkControl;          // 0x10
    uint8_t unused2[6];
    FwLinkOptions linkOptions;          // 0x18
    uint8_t unused3[4];
    FwThermalControl thermalControl;    // 0x20
    uint8_t unused4[4];
};
static_assert(sizeof(FwDriverRequest) == 40);
static_assert(offsetof(FwDriverRequest, linkOptions) == 0x18 && offsetof(FwDriverRequest, thermalControl) == 0x20);

constexpr uint32_t FwDriverRequestAddress = 0x12000;
constexpr uint32_t FwAgentAckAddress = 0x12A4C;
constexpr uint32_t FwStatusAddress = 0x13000;
constexpr uint32_t FwStatusSize = 0x7BC;   // up to 0x137BB

// The firmware status area: byte k is MAC address 0x13000 + k. The readers fill only the blocks the
// host uses; the bytes between them keep what the caller's record held.
struct FwStatistics {
    uint8_t image[FwStatusSize];
};

// Channels A to D.
struct FwSnrMargins {
    uint16_t channel[4];
};
static_assert(sizeof(FwSnrMargins) == 8);

constexpr uint32_t FwConfigHeaderAddress = 0x1FB10000;   // firmware memory
constexpr uint32_t FwConfigSize = 180;

// Word 3 is the configuration's offset from the header, word 4 its length in bytes.
struct FwConfigHeader {
    uint32_t words[6];
};

struct FwPauseQuanta {
    uint16_t quanta;
    uint16_t threshold;
};

struct FwGpioLed {
    FwLedControl control;
    uint8_t unused[2];
};

// The firmware's configuration (its MAC board data).
struct FwConfig {
    FwVersion version;                          // 0x00
    uint16_t mtu;                               // 0x04
    uint8_t flags;                              // 0x06 bits 2 dirty wake, 5 VPD write, 6 shutdown, 7 PERST
    uint8_t unused0;
    uint32_t linkCapabilities;                  // 0x08
    uint32_t sleepProxyCapabilities;            // 0x0C
    uint32_t ncsi;                              // 0x10 bit 0 enable, 1 active by default, 4:2 package
    FwPauseQuanta pauseQuanta[6];               // 0x14 10M, 100M, 1G, 2.5G, 5G, 10G
    FwLinkOptions defaultLinkOptions;           // 0x2C
    FwLinkControl defaultLinkControl;           // 0x30
    uint8_t unused1[2];
    FwLinkOptions ncsiLinkOptions;              // 0x34
    FwLinkOptions sleepProxyLinkOptions;        // 0x38
    FwLinkOptions dirtyWakeLinkOptions;         // 0x3C
    FwThermalControl defaultThermalControl;     // 0x40
    uint8_t cableDiagnosticsStart;              // 0x44 bit 0
    uint8_t cableDiagnosticsTimeout;            // 0x45 seconds
    uint8_t unused2[2];
    FwGpioLed led[3];                           // 0x48, 0x4C, 0x50
    uint32_t gpio[24];                          // 0x54 pin words, pin 0 first
};
static_assert(sizeof(FwConfig) == FwConfigSize);
static_assert(offsetof(FwConfig, pauseQuanta) == 0x14 && offsetof(FwConfig, defaultLinkOptions) == 0x2C);
static_assert(offsetof(FwConfig, defaultThermalControl) == 0x40 && offsetof(FwConfig, gpio) == 0x54);

// Bytes of MAC address space, little-endian within each 32-bit register; one register read per
// dword touched, and a read-modify-write of a partly written dword.
void macMemRead(DeviceHandle* handle, uint32_t address, uint32_t count, uint8_t* buffer);
void macMemWrite(DeviceHandle* handle, uint32_t address, uint32_t count, const uint8_t* data);

// The driver request, the used blocks of the status area and the SNR margins (zeros when the
// firmware gives none); 0, or StatusMailbox when the margins cannot be read.
int fwStatsRead(DeviceHandle* handle, FwDriverRequest* request, FwStatistics* statistics, FwSnrMargins* margins);
// 0, StatusMailbox, or StatusFwConfigAbsent after printing that the configuration is not there. At
// most FwConfigSize bytes are read; a shorter configuration leaves the rest of the record as it was.
int fwConfigRead(DeviceHandle* handle, FwConfig* config);
// 1 when the PHY health block reports the PHY ready.
uint32_t fwPhyHealthReady(DeviceHandle* handle);
// Answers a firmware data request: the two words at 0x12A4C.
void fwAgentAckWrite(DeviceHandle* handle, uint32_t first, uint32_t second);
// 1 when the MAC firmware version word is not zero.
uint32_t fwVersionPresent(DeviceHandle* handle);
// An MSM record from the firmware's own statistics; every counter it lacks is all ones.
void fwStatsToMsmCounters(DeviceHandle* handle, MsmCounters* counters);

// Reports on standard output.
void fwPrintStatistics(const FwDriverRequest* request, const FwStatistics* statistics, const FwSnrMargins* margins);
void fwPrintConfig(const FwConfig* config);
void fwPrintLinkControl(const FwLinkControl* control);
void fwPrintLinkOptions(const FwLinkOptions* options);
void fwPrintThermalControl(const FwThermalControl* control);
void fwPrintLedControl(const FwLedControl* control);
