// The usage text, the chip information from the fuses, the MAC and PHY firmware information and
// the PCI information of tellmar2.
#include <cstdio>
#include <cstring>

#include "kv/efuse.h"
#include "kv/fwshared.h"
#include "kv/pci_config.h"
#include "kv/phy_info.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "tellmar2.h"

// The counter options come from the caller's table and are listed with a "--" prefix in a column
// 10 wide.
void infoPrintUsage(const ToolOption* counterOptions, size_t counterOptionCount)
{
    toolPrintUsageHeader("Print information about KVC601 chip, running FW");
    std::printf("Usage: tellmar2 [-d DEVICE] [-t TYPE] [-p] [--msm] [--phy] [--dma] [--tpo]\n"
                "                 [--rpf_cnt] [--rpf_res] [--mac] [--fw_drv] [--fw_cfg]\n"
                "                 [--snps] [--minisif] [--ncsi]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp();
    std::printf("    -p         Print information about PHY only.\n"
                "\n"
                "Counters and statistics (multiple choice):\n"
                "\n");
    toolPrintOptionHelp(counterOptions, counterOptionCount, "--", 10);
    std::printf("\n");
}

int infoPrintChipInfo(DeviceHandle* handle)
{
    uint32_t fuses[EfuseDwords] = {};
    // Every one of the EfuseDwords dwords is read, starting at 0; on a failed read only the error
    // line prints.
    if (efuseRead(handle, fuses, 0, EfuseDwords) != StatusOk) {
        std::printf("Error: Failed to read eFuse from HW\n");
        return StatusEfuseRead;
    }
    // Dword 31 holds the chip ID in its low half and the revision in its high half, so 0x00020005
    // prints ID 0x0005 and Rev 0x2.
    std::printf("Chip ID: 0x%04x\n", fuses[31] & 0xFFFFu);
    std::printf("Chip Rev: 0x%x\n", fuses[31] >> 16);
    // Fuse bytes 128 to 133: dword 32 little-endian, then the low half of dword 33.
    const uint8_t mac[6] = {static_cast<uint8_t>(fuses[32]),       static_cast<uint8_t>(fuses[32] >> 8),
                            static_cast<uint8_t>(fuses[32] >> 16), static_cast<uint8_t>(fuses[32] >> 24),
                            static_cast<uint8_t>(fuses[33]),       static_cast<uint8_t>(fuses[33] >> 8)};
    // For example, fuses[32] = 0x44332211 with a low half of 0x6655 in fuses[33] prints
    // 11:22:33:44:55:66.
    std::printf("MAC Address: %02X:%02X:%02X:%02X:%02X:%02X\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return StatusOk;
}

namespace {

// Bytes 0 and 1 are major and minor, and bytes 2 and 3 form a little-endian build, so 03 01 2C 01
// prints 3.1.300.
void printVersion(const char* label, const uint8_t* bytes)
{
    std::printf("%s: %u.%u.%u\n", label, bytes[0], bytes[1], static_cast<unsigned>(bytes[2] | bytes[3] << 8));
}

// Part 0 is bits 23:16, part 1 bits 15:8 and part 2 bits 7:0, so 0x030A05 gives 3, 10 and 5.
unsigned versionPart(uint32_t version, int part) { return (version >> (16 - 8 * part)) & 0xFFu; }

}  // namespace

void infoPrintMacFwVersions(DeviceHandle* handle)
{
    uint8_t block[16] = {};
    uint8_t health[8] = {};
    // The 16-byte block holds three 4-byte versions at offsets 0, 4 and 8, and its last 4 bytes
    // are not printed. The heartbeat is bytes 2 and 3 of the 8 bytes read at 0x13610,
    // little-endian.
    macMemRead(handle, 0x13004, sizeof block, block);
    macMemRead(handle, 0x13610, sizeof health, health);
    printVersion("MAC Bundle Version", block);
    printVersion("MAC FW Version", block + 4);
    printVersion("MAC FW reported PHY FW Version", block + 8);
    std::printf("MAC FW Heartbeat: %u seconds\n", static_cast<unsigned>(health[2] | health[3] << 8));
}

void infoPrintPhyFwInfo(DeviceHandle* handle)
{
    uint32_t versionHw = 0;
    uint32_t versionSw = 0;
    uint8_t text[64] = {};
    uint32_t heartbeat = 0;
    uint64_t uptime = 0;
    float temperature = 0;
    // A failed HW version read ends the function before any other read is tried, and nothing is
    // printed.
    if (phyFwVersionHw(handle, &versionHw) != StatusOk) {
        return;
    }
    if (phyFwVersionSw(handle, &versionSw) != StatusOk) {
        // A failed SW version read is not fatal: it prints as 0.0.0 instead of dropping the whole
        // block.
        versionSw = 0;
    }
    // || stops at the first failed read, and all printing waits until every read is done, so one
    // late failure prints nothing at all.
    if (phyFwVersionString(handle, text) != StatusOk || phyHeartbeatRead(handle, &heartbeat) != StatusOk ||
        phyUptimeRead(handle, &uptime) != StatusOk || phyTemperatureRead(handle, &temperature) != StatusOk) {
        return;
    }
    std::printf("PHY FW Version: %u.%u.%u (from HW) / %u.%u.%u (from SW)\n", versionPart(versionHw, 0),
                versionPart(versionHw, 1), versionPart(versionHw, 2), versionPart(versionSw, 0),
                versionPart(versionSw, 1), versionPart(versionSw, 2));
    // The PHY firmware need not terminate the string within its 64 bytes.
    std::printf("PHY FW Version String: %.*s\n", static_cast<int>(strnlen(reinterpret_cast<char*>(text), sizeof text)),
                reinterpret_cast<char*>(text));
    std::printf("PHY FW Heartbeat: %u seconds\n", heartbeat);
    // The remainder is milliseconds: 12,005 ms is 12.005 seconds.
    std::printf("PHY System Uptime: %llu.%03llu seconds\n", static_cast<unsigned long long>(uptime / 1000),
                static_cast<unsigned long long>(uptime % 1000));
    std::printf("Temperature: %.2f C\n", static_cast<double>(temperature));
}

namespace {

constexpr uint32_t PciExpressCapability = 0x10;
// A list holds at most 48 capabilities in the 192 bytes after the header; a longer walk is a loop.
constexpr int MaxCapabilities = 48;

// The offset of the PCI Express capability, or 0 when the walk does not find it.
uint32_t findPciExpressCapability(DeviceHandle* handle)
{
    // The array is indexed by config offset; every pointer is masked with 0xFC, so 256 entries
    // cover them all.
    bool visited[256] = {};
    // The capabilities pointer at 0x34, with its low two bits cleared. For example, 0x34 holds
    // 0x40, the dword at 0x40 is 0x5001 (ID 1, next 0x50), the dword at 0x50 has ID 0x10, and 0x50
    // is returned.
    uint32_t pointer = pciConfigRead(handle, 0x34) & 0xFC;
    for (int walked = 0; pointer != 0 && walked < MaxCapabilities; ++walked) {
        // A pointer seen before means a cycle, which is reported as not found.
        if (visited[pointer]) {
            return 0;
        }
        visited[pointer] = true;
        const uint32_t header = pciConfigRead(handle, pointer);
        if ((header & 0xFF) == PciExpressCapability) {
            return pointer;
        }
        pointer = (header >> 8) & 0xFC;
    }
    return 0;
}

}  // namespace

void infoPrintPciInfo(DeviceHandle* handle)
{
    const uint32_t ids = pciConfigRead(handle, 0);
    const uint32_t subsystem = pciConfigRead(handle, 0x2C);
    uint32_t payloadSupported = 0;
    uint32_t payload = 0;
    uint32_t speed = 0;
    uint32_t width = 0;
    const uint32_t capability = findPciExpressCapability(handle);
    if (capability != 0) {
        // Device Capabilities bits 2:0 and Device Control bits 7:5 encode the payload as 128 << n,
        // so n = 2 gives 512 bytes.
        payloadSupported = 128u << (pciConfigRead(handle, capability + 4) & 7u);
        payload = 128u << ((pciConfigRead(handle, capability + 8) >> 5) & 7u);
        // The dword at +0x10 holds Link Control in its low half and Link Status in its high half;
        // speed is status bits 3:0 and width is status bits 9:4.
        const uint32_t link = pciConfigRead(handle, capability + 0x10);
        speed = (link >> 16) & 0xFu;
        width = (link >> 20) & 0x3Fu;
    }
    // Without the capability, both payload sizes print 0, the width prints x0, and the speed shows
    // what pcieLinkSpeedName gives for 0.
    std::printf("PCI Vendor ID: 0x%04X\n", ids & 0xFFFFu);
    std::printf("PCI Device ID: 0x%04X\n", ids >> 16);
    std::printf("PCI Subsystem Vendor ID: 0x%04X\n", subsystem & 0xFFFFu);
    std::printf("PCI Subsystem Device ID: 0x%04X\n", subsystem >> 16);
    std::printf("PCI Max Payload Size Supported: %u Bytes\n", payloadSupported);
    std::printf("PCI Max Payload Size: %u Bytes\n", payload);
    std::printf("PCIe Link Speed: %s\n", pcieLinkSpeedName(speed));
    std::printf("PCIe Link Width: x%u\n", width);
}
