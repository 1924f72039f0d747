// The firmware statistics report: the status area block by block, the SNR margins and the driver's
// requested settings. Every value is decoded by its MAC address in the status area.
#include <cstdint>
#include <cstdio>

#include "fw_print_internal.h"
#include "kv/fwshared.h"

namespace {

// Reads of the status area image by MAC address.
class StatusArea {
public:
    // Wraps the byte image of the status area. Each MAC address is turned into an index by
    // subtracting FwStatusAddress, so callers must pass addresses from FwStatusAddress onward that
    // lie inside the image; no bound is checked.
    explicit StatusArea(const FwStatistics* statistics) : image_(statistics->image) {}
    uint32_t u8(uint32_t address) const { return image_[address - FwStatusAddress]; }
    // Values are assembled little-endian. Bytes 0x34 at A and 0x12 at A + 1 give 0x1234, and u32
    // puts the 16-bit half at A below the one at A + 2.
    uint32_t u16(uint32_t address) const { return u8(address) | u8(address + 1) << 8; }
    uint32_t u32(uint32_t address) const { return u16(address) | u16(address + 2) << 16; }

private:
    const uint8_t* image_;
};

// Rate codes 2 to 6 map to 100M through 10G, so code 4 gives "2.5G". Codes 0, 1 and 7 or more give
// "INVALID".
const char* linkRateName(uint32_t rate)
{
    static const char* const Names[] = {"100M", "1G", "2.5G", "5G", "10G"};
    return rate >= 2 && rate <= 6 ? Names[rate - 2] : "INVALID";
}

const char* wakeReasonName(uint32_t reason)
{
    // The reason code indexes the 14 names directly. Codes 4 and 5, and any code of 14 or more,
    // print "UNKNOWN".
    static const char* const Names[] = {
        "UNKNOWN", "PANIC", "MAGIC_PACKET", "LINK",    "UNKNOWN", "UNKNOWN", "MDNS",
        "ADDR_GUARD", "PING", "SYN", "UDP", "PATTERN", "TCPKA",   "TIMER",
    };
    return reason < sizeof Names / sizeof Names[0] ? Names[reason] : "UNKNOWN";
}

// MIPS32 exception codes, Cause bits 6:2.
const char* const ExceptionNames[32] = {
    "Interrupt",
    "TLB modified exception",
    "TLB exception (load or instruction fetch)",
    "TLB exception (store)",
    "Address error exception (load or instruction fetch)",
    "Address error exception (store)",
    "Bus error exception (instruction fetch)",
    "Bus error exception (data reference: load or store)",
    "Syscall exception",
    "Breakpoint exception",
    "Reserved instruction exception",
    "Coprocessor Unusable exception",
    "Arithmetic Overflow exception",
    "Trap exception",
    "Reserved1",
    "Reserved2",
    "Implementation-Specific Exception 1 (COP2)",
    "CorExtend Unusable",
    "Coprocessor 2 exceptions",
    "TLB Read-Inhibit",
    "TLB Execute-Inhibit",
    "Reserved3",
    "Reserved4",
    "Reference to WatchHi/WatchLo address",
    "Machine check",
    "Reserved5",
    "DSP Module State Disabled exception",
    "Reserved6",
    "Reserved7",
    "Reserved8",
    "Parity Error",
    "Reserved9",
};

// The index equals the register number, and printCoreDump reads register r at 0x1367C + 4 * r.
const char* const RegisterLabels[32] = {
    "regs0", "AT", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",    "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

// The six bytes are printed in their stored order, with no byte swapping.
void printMacAddress(const uint8_t* bytes)
{
    std::printf("    MAC address: %02X:%02X:%02X:%02X:%02X:%02X\n", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
}

void printVersions(const StatusArea& s)
{
    // Each version is a major byte, a minor byte and a 16-bit build number. The bundle version
    // starts at 0x13004, MAC at 0x13008 and PHY at 0x1300C.
    std::printf("Version (0x%X):\n", 0x13004u);
    std::printf("    Bundle: %u.%u.%u\n", s.u8(0x13004), s.u8(0x13005), s.u16(0x13006));
    std::printf("    MAC: %u.%u.%u\n", s.u8(0x13008), s.u8(0x13009), s.u16(0x1300A));
    std::printf("    PHY: %u.%u.%u\n", s.u8(0x1300C), s.u8(0x1300D), s.u16(0x1300E));
}

void printLinkStatus(const StatusArea& s)
{
    // Any nonzero low nibble of the link byte means UP, and the high nibble is the rate code (0 to
    // 15). In the flags byte, bit 0 is TX pause, bit 1 RX pause, bit 2 EEE and bit 3 full duplex.
    const uint32_t link = s.u8(0x13014);
    const uint32_t flags = s.u8(0x13015);
    std::printf("Link status (0x%X):\n", 0x13014u);
    std::printf("    State: %s\n", (link & 0xF) == 0 ? "DOWN" : "UP");
    std::printf("    Rate: ");
    std::puts(linkRateName(link >> 4));
    std::printf("    Pause: TX [%c], RX [%c]\n", fwFlag(flags, 0), fwFlag(flags, 1));
    std::printf("    EEE: [%c]\n", fwFlag(flags, 2));
    std::printf("    Duplex: %s\n", (flags & 8) != 0 ? "FULL" : "HALF");
}

void printWolStatus(const StatusArea& s)
{
    // The wake count and reason are bytes at 0x13018 and 0x13019. The 16-bit word at 0x1301A holds
    // the packet length in bits 11:0 (0 to 4095) and the pattern number in bits 14:12.
    const uint32_t packet = s.u16(0x1301A);
    std::printf("WOL status (0x%X):\n", 0x13018u);
    std::printf("    Wake count: %u\n", s.u8(0x13018));
    std::printf("    Last wake reason: ");
    std::puts(wakeReasonName(s.u8(0x13019)));
    std::printf("    Last wake packet length: %u\n", packet & 0xFFF);
    std::printf("    Last wake pattern: %u\n", (packet >> 12) & 7);
}

// MAC (0x13610) and PHY (0x13620) share one block layout: a flags byte, the temperature byte at
// +1, the heartbeat as u16 at +2 and the fault code as u16 at +4. The hot-warning bit 2 is shown
// only for the PHY.
void printHealth(const StatusArea& s, const char* name, uint32_t address, bool phy)
{
    const uint32_t flags = s.u8(address);
    std::printf("%s health (0x%X):\n", name, address);
    std::printf("    Ready: %u\n", flags & 1);
    std::printf("    Fault: %u\n", (flags >> 1) & 1);
    if (phy) {
        std::printf("    Hot warning: %u\n", (flags >> 2) & 1);
    }
    std::printf("    Temperature: %u C\n", s.u8(address + 1));
    std::printf("    Heart beat: %u\n", s.u16(address + 2));
    std::printf("    Fault code: %u\n", s.u16(address + 4));
}

void printCableDiagnostics(const StatusArea& s)
{
    std::printf("Cable diagnostics (0x%X):\n", 0x13630u);
    // Each lane record is 4 bytes, so lane 2 starts at 0x13638. Only its first three bytes are
    // printed.
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t at = 0x13630 + 4 * lane;
        std::printf("    Lane %d:\n", static_cast<int>(lane));
        std::printf("        Result code: %u\n", s.u8(at));
        std::printf("        Distance: %u\n", s.u8(at + 1));
        std::printf("        Far distance: %u\n", s.u8(at + 2));
    }
    std::printf("    Transaction ID: %u\n", s.u8(0x13640));
    // Only the low nibble of the status byte is shown.
    std::printf("    Status: %u\n", s.u8(0x13641) & 0xF);
}

void printLinkCapabilities(const StatusArea& s)
{
    // The status area places pause RX, pause TX, PFC and downshift at bits 24 to 27, the retry
    // count at 31:28 and the loopbacks at bits 3 and 4. This differs from the configuration
    // record. Its rates use FwStatusCapabilityRates, with EEE at bits 17, 18, 19, 21 and 23.
    const uint32_t caps = s.u32(0x13648);
    std::printf("Link capabilities (0x%X):\n", 0x13648u);
    fwPrintCapabilities({fwFlag(caps, 24), fwFlag(caps, 25), fwFlag(caps, 26), fwFlag(caps, 27), caps >> 28,
                         fwFlag(caps, 3), fwFlag(caps, 4)});
    fwPrintRates(caps, FwStatusCapabilityRates);
}

void printSleepProxy(const StatusArea& s)
{
    // In the offload byte, bits 0 to 6 are the offloads and bit 7 is ping. The multicast byte
    // 0x13658 gives IGMP at bit 0 and MLD at bit 1. The wake byte holds magic packet, pattern,
    // timer and link at bits 0 to 3, and its high nibble is the wake-pattern limit.
    const uint32_t offloads = s.u8(0x13650);
    const uint32_t wakes = s.u8(0x13651);
    const uint32_t multicast = s.u8(0x13658);
    std::printf("Sleep proxy capabilities (0x%X):\n", 0x13650u);
    fwPrintSleepProxy({fwFlag(offloads, 0), fwFlag(offloads, 1), fwFlag(offloads, 2), fwFlag(offloads, 3),
                       fwFlag(offloads, 4), fwFlag(offloads, 5), fwFlag(offloads, 6), fwFlag(multicast, 0),
                       fwFlag(multicast, 1), fwFlag(offloads, 7), fwFlag(wakes, 0), fwFlag(wakes, 1),
                       fwFlag(wakes, 2), fwFlag(wakes, 3)});
    std::printf("    Max IPv4: %u\n", s.u8(0x13652));
    std::printf("    Max IPv6: %u\n", s.u8(0x13653));
    std::printf("    Max wake patterns: %u\n", wakes >> 4);
    std::printf("    MAX TCP ports: %u\n", s.u8(0x13654));
    std::printf("    MAX UDP ports: %u\n", s.u8(0x13655));
    std::printf("    MAX IPv4/TCP KA: %u\n", s.u8(0x13656));
    std::printf("    MAX IPv6/TCP KA: %u\n", s.u8(0x13657));
}

void printLinkPartner(const StatusArea& s)
{
    // The pause byte 0x13663 is the top byte of the same dword as the rates. Here TX is bit 1 and
    // RX is bit 0, the reverse of the link status byte.
    const uint32_t caps = s.u32(0x13660);
    const uint32_t pause = s.u8(0x13663);
    std::printf("Link partner capabilities (0x%X):\n", 0x13660u);
    fwPrintRates(caps, FwStatusCapabilityRates);
    std::printf("    Pause: TX [%c], RX [%c]\n", fwFlag(pause, 1), fwFlag(pause, 0));
}

// The exception code in bits 6:2 is 5 bits wide, so it always falls inside the 32 names; for
// example, cause 0x24 gives code 9, "Breakpoint exception". Hardware interrupt n is bit 10 + n,
// even though the lines are printed as 0, 1, 4, 5, 2, 3, 6, 7. CE is the 2-bit field 29:28.
void printCauseDecoding(uint32_t cause)
{
    std::printf("        Cause: %s\n"
                "        Request software interrupt 0 [%c]\n"
                "        Request software interrupt 1 [%c]\n"
                "        Hardware interrupt 0 [%c]\n"
                "        Hardware interrupt 1 [%c]\n"
                "        Hardware interrupt 4 [%c]\n"
                "        Hardware interrupt 5 [%c]\n"
                "        Hardware interrupt 2 [%c]\n"
                "        Hardware interrupt 3 [%c]\n"
                "        Hardware interrupt 6 [%c]\n"
                "        Hardware interrupt 7 [%c]\n"
                "        Fast Debug Channel Interrupt (FDCI) [%c]\n"
                "        Watch Exception (WP) [%c]\n"
                "        Special Interrupt Vector (IV) [%c]\n"
                "        Auto-Prologue (AP) [%c]\n"
                "        Interrupt Chaining (IC) [%c]\n"
                "        Performance Counter Interrupt (PCI) [%c]\n"
                "        Disable Count Register (DC) [%c]\n"
                "        Coprocessor Unit Number (CE) [%u]\n"
                "        Timer Interrupt (TI) [%c]\n"
                "        Branch Delay (BD) [%c]\n",
                ExceptionNames[(cause >> 2) & 0x1F], fwFlag(cause, 8), fwFlag(cause, 9), fwFlag(cause, 10),
                fwFlag(cause, 11), fwFlag(cause, 14), fwFlag(cause, 15), fwFlag(cause, 12), fwFlag(cause, 13),
                fwFlag(cause, 16), fwFlag(cause, 17), fwFlag(cause, 21), fwFlag(cause, 22), fwFlag(cause, 23),
                fwFlag(cause, 24), fwFlag(cause, 25), fwFlag(cause, 26), fwFlag(cause, 27), (cause >> 28) & 3,
                fwFlag(cause, 30), fwFlag(cause, 31));
}

// The words are printed in a different order from their addresses. EPC is at 0x13668, Cause at
// 0x1366C, BadVAddr at 0x13670, Hi and Lo at 0x13674 and 0x13678, and the 32 registers run from
// 0x1367C to 0x136F8. Status follows at 0x136FC, and NestedEPC and ErrorEPC sit apart at 0x137B4
// and 0x137B8.
void printCoreDump(const StatusArea& s)
{
    std::printf("Core dump (0x%X):\n", 0x13668u);
    std::printf("    EPC:       0x%08X\n    NestedEPC: 0x%08X\n    ErrorEPC:  0x%08X\n    BadVAddr:  0x%08X\n"
                "    Cause:     0x%08X\n    Status:    0x%08X\n",
                s.u32(0x13668), s.u32(0x137B4), s.u32(0x137B8), s.u32(0x13670), s.u32(0x1366C), s.u32(0x136FC));
    std::puts("    Cause register decoding:");
    // Cause is read a second time for decoding rather than reusing the value printed above.
    printCauseDecoding(s.u32(0x1366C));
    std::puts("    Registers:");
    for (uint32_t r = 0; r < 32; ++r) {
        std::printf("        %s: 0x%08X\n", RegisterLabels[r], s.u32(0x1367C + 4 * r));
    }
    std::printf("        Hi: 0x%08X\n", s.u32(0x13674));
    std::printf("        Lo: 0x%08X\n", s.u32(0x13678));
}

void printGeneralStatistics(const StatusArea& s)
{
    std::printf("General FW statistics (0x%X):\n", 0x13700u);
    std::printf("    Link up times: %u\n", s.u32(0x13700));
    std::printf("    Link down times: %u\n", s.u32(0x13704));
    // The main loop counter sits apart from the two link counters, at 0x13768.
    std::printf("    Main loop cycles: %u\n", s.u32(0x13768));
}

void printFilterCapabilities(const StatusArea& s)
{
    // The low 6 bits of 0x13774 are the L2 base index and its top 2 bits the flexible mask (0 to
    // 3). The byte at 0x13775 is not read.
    const uint32_t l2 = s.u8(0x13774);
    std::printf("Filter capabilities (0x%X):\n", 0x13774u);
    std::printf("    L2 filter base index: %u\n", l2 & 0x3F);
    std::printf("    Flexible filter mask: 0x%X\n", l2 >> 6);
    std::printf("    Ethernet filter base index: %u\n", s.u8(0x13776));
    std::printf("    Ethernet filter count: %u\n", s.u8(0x13777));
    std::printf("    VLAN filter base index: %u\n", s.u8(0x13778));
    std::printf("    VLAN filter count: %u\n", s.u8(0x13779));
    // The IPv4, IPv6 and L4 bytes each split into two nibbles: the base index in the low nibble
    // and the count in the high one, so each prints 0 to 15.
    std::printf("    IPv4 filter base index: %u\n", s.u8(0x1377A) & 0xF);
    std::printf("    IpV4 filter count: %u\n", s.u8(0x1377A) >> 4);
    std::printf("    IPv6 filter base index: %u\n", s.u8(0x1377B) & 0xF);
    std::printf("    IPv6 filter count: %u\n", s.u8(0x1377B) >> 4);
    std::printf("    L4 static filter base index: %u\n", s.u8(0x1377C) & 0xF);
    std::printf("    L4 static filter count: %u\n", s.u8(0x1377C) >> 4);
    std::printf("    L4 flexible filter base index: %u\n", s.u8(0x1377D) & 0xF);
    std::printf("    L4 flexible filter count: %u\n", s.u8(0x1377D) >> 4);
    std::printf("    Action Record base index: %u\n", s.u8(0x1377E));
    std::printf("    Action Record count: %u\n", s.u8(0x1377F));
}

void printDeviceCapabilities(const StatusArea& s)
{
    const uint32_t caps = s.u8(0x13780);
    std::printf("Device capabilities (0x%X):\n", 0x13780u);
    // Only bits 0 to 4 of the capability byte are shown.
    std::printf("    Finite flashless [%c], Cable diagnostics [%c], NCSI [%c], AVB [%c], VPD [%c]\n",
                fwFlag(caps, 0), fwFlag(caps, 1), fwFlag(caps, 2), fwFlag(caps, 3), fwFlag(caps, 4));
}

void printManagementStatus(const FwStatistics* statistics, const StatusArea& s)
{
    std::printf("Management status (0x%X):\n", 0x1378Cu);
    // The MAC bytes are taken straight from the image at the same offset that StatusArea would
    // compute, because printMacAddress needs a byte pointer.
    printMacAddress(statistics->image + (0x1378C - FwStatusAddress));
    std::printf("    VLAN: 0x%04X\n", s.u16(0x13792));
    std::printf("    Enable: [%c]\n", fwFlag(s.u8(0x13794), 0));
}

// The driver request is a separate record, printed with the same link control, link options and
// thermal printers as the configuration report.
void printDriverRequest(const FwDriverRequest* request)
{
    std::puts("Driver requested settings:");
    std::printf("    MTU: %u\n", request->mtu);
    printMacAddress(request->macAddress);
    std::puts("Link Control:");
    fwPrintLinkControl(&request->linkControl);
    std::puts("Link Options:");
    fwPrintLinkOptions(&request->linkOptions);
    std::puts("Thermal Control:");
    fwPrintThermalControl(&request->thermalControl);
}

}  // namespace

// All three records are read with no null check. The status-area blocks are printed in rising
// order of their start address, from 0x13000 to 0x1378C, followed by the SNR margins and the
// driver request.
void fwPrintStatistics(const FwDriverRequest* request, const FwStatistics* statistics, const FwSnrMargins* margins)
{
    const StatusArea s(statistics);
    std::puts("FW statistics:\n");
    std::printf("Transaction Counter (0x%X):\n", 0x13000u);
    std::printf("    0x%08X\n", s.u32(0x13000));
    printVersions(s);
    printLinkStatus(s);
    printWolStatus(s);
    printHealth(s, "MAC", 0x13610, false);
    printHealth(s, "PHY", 0x13620, true);
    printCableDiagnostics(s);
    printLinkCapabilities(s);
    printSleepProxy(s);
    printLinkPartner(s);
    printCoreDump(s);
    printGeneralStatistics(s);
    printFilterCapabilities(s);
    printDeviceCapabilities(s);
    printManagementStatus(statistics, s);
    std::puts("SNR operating margin:");
    // Margins are printed as raw 16-bit hex, with channels A to D at indexes 0 to 3.
    std::printf("    Channel A: 0x%04X\n", static_cast<unsigned>(margins->channel[0]));
    std::printf("    Channel B: 0x%04X\n", static_cast<unsigned>(margins->channel[1]));
    std::printf("    Channel C: 0x%04X\n", static_cast<unsigned>(margins->channel[2]));
    std::printf("    Channel D: 0x%04X\n", static_cast<unsigned>(margins->channel[3]));
    printDriverRequest(request);
}
