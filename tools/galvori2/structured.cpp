// galvori2's structured format: the PHY's and the MAC's fuse fields decoded by name.
#include <cstdio>

#include "galvori2.h"

namespace {

// A one-bit field and its two lines, the one for the bit set first.
struct FlagLine {
    // Which dword of the image holds the flag, and the flag's bit within that dword, 0 to 31.
    uint32_t dword;
    uint32_t bit;
    const char* whenSet;
    const char* whenClear;
};

// Dword 19: a set bit enables the PHY feature it names.
constexpr FlagLine PhyFlags[] = {
    {19, 3, "Low Voltage\t\t:Enabled", "LowVoltage\t\t:Disabled"},
    {19, 8, "1G    1-PAIR\t\t:Enabled", "1G   1-PAIR\t\t:Disabled"},
    {19, 9, "2.5G  1-PAIR\t\t:Enabled", "2.5G 1-PAIR\t\t:Disabled"},
    {19, 10, "1G   2-PAIR\t\t:Enabled", "1G   2-PAIR\t\t:Disabled"},
    {19, 11, "2.5G 2-PAIR\t\t:Enabled", "2.5G 2-PAIR\t\t:Disabled"},
    {19, 12, "5G   2-PAIR\t\t:Enabled", "5G   2-PAIR\t\t:Disabled"},
    {19, 13, "5G\t\t\t:Enabled", "5G:\t\t:Disabled"},
    {19, 14, "10G\t\t\t:Enabled", "10G\t\t:Disabled"},
    {19, 15, "2.5G\t\t\t:Enabled", "2.5G\t\t:Disabled"},
};

// Set bits switch a MAC feature off.
constexpr FlagLine MacFlags[] = {
    {34, 16, "AVB/PTP features \t:Disabled", "AVB/PTP features \t:Enabled"},
    {34, 17, "NCSI\t\t \t:Disabled", "NCSI\t\t \t:Enabled"},
    {34, 18, "VPD\t\t \t:Disabled", "VPD\t\t \t:Enabled"},
};

// Dword 64, the security control word, is printed whole first and then bit by bit from this table.
constexpr FlagLine SecurityFlags[] = {
    {64, 0, "disableEfuseEcc\t\t:TRUE", "disableEfuseEcc\t\t:FALSE"},
    {64, 1, "efuseWriteDisable\t:TRUE", "efuseWriteDisable\t:FALSE"},
    {64, 2, "singleNcbMode\t\t:TRUE", "singleNcbMode\t\t:FALSE"},
    {64, 3, "demotionModeDisable\t:TRUE", "demotionModeDisable\t:FALSE"},
    {64, 4, "serdesLoadDisable\t:TRUE", "serdesLoadDisable\t:FALSE"},
    {64, 5, "tlvConfigDisable\t:TRUE", "tlvConfigDisable\t:FALSE"},
    {64, 6, "flashBootDisable\t:TRUE", "flashBootDisable\t:FALSE"},
    {64, 7, "hostBootDisable\t\t:TRUE", "hostBootDisable\t\t:FALSE"},
    {64, 8, "maintenanceModeDisable\t:TRUE", "maintenanceModeDisable\t:FALSE"},
    {64, 9, "eccInterruptDisable\t:TRUE", "eccInterruptDisable\t:FALSE"},
    {64, 10, "spiDisable\t\t:TRUE", "spiDisable\t\t:FALSE"},
    {64, 17, "PCI Control Enable\t:TRUE", "PCI Control Enable\t:FALSE"},
};

// The PCI id entries: three u16 {type, vendor, device} each, from byte 272 on.
constexpr uint32_t PciIdFirstByte = 272;
// 65 entries of 6 bytes cover bytes 272 to 661, which is dwords 68 to 165. That range stays clear
// of the key hash, which starts at dword 184.
constexpr uint32_t PciIdEntries = 65;
// Only entries of this type are printed.
constexpr uint32_t PciIdType = 1;

// Returns bits high down to low of one dword, shifted down to bit 0; it needs low <= high <= 31. A
// full-width field gets its own mask because 1u << 32 is undefined. Example: high 13, low 11 gives
// width 3 and mask 7, so the result is (image[18] >> 11) & 7.
uint32_t field(const uint32_t* image, uint32_t dword, uint32_t high, uint32_t low)
{
    const uint32_t width = high - low + 1;
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return (image[dword] >> low) & mask;
}

// Byte n of the image, the dwords little-endian.
uint32_t byteAt(const uint32_t* image, uint32_t n)
{
    // Example: n = 130 reads dword 32 shifted right by 16, which is its bits 23:16.
    return (image[n / 4] >> (8 * (n % 4))) & 0xFFu;
}

uint32_t halfAt(const uint32_t* image, uint32_t n)
{
    // Reads a little-endian u16. An odd n may straddle two dwords: n = 275 joins byte 3 of dword
    // 68 with byte 0 of dword 69.
    return byteAt(image, n) | byteAt(image, n + 1) << 8;
}

template <size_t N>
void printFlags(const uint32_t* image, const FlagLine (&flags)[N])
{
    // Prints one line per entry, in table order.
    for (const FlagLine& flag : flags) {
        std::printf("%s\n", field(image, flag.dword, flag.bit, flag.bit) != 0 ? flag.whenSet : flag.whenClear);
    }
}

void printMacAddress(const uint32_t* image, const char* label, uint32_t firstByte)
{
    std::printf("%s", label);
    // Prints six bytes in ascending address order, each as two hex digits and a space. Starting at
    // byte 128, they span dword 32 and the low half of dword 33.
    for (uint32_t n = firstByte; n < firstByte + 6; ++n) {
        std::printf("%02X ", byteAt(image, n));
    }
    std::printf("\n");
}

void printPhySection(const uint32_t* image)
{
    std::printf("=====================PHY efuse data=====================\n");
    std::printf("x co-ordinate\t\t:0x%x\n", field(image, 16, 7, 0));
    std::printf("y co-ordinate\t\t:0x%x\n", field(image, 16, 15, 8));
    // The six lot bytes are the top half of dword 16 followed by all of dword 17, each dword taken
    // low byte first.
    std::printf("Wafer Lot\t\t:0x%x-0x%x-0x%x-0x%x-0x%x-0x%x\n", field(image, 16, 23, 16), field(image, 16, 31, 24),
                field(image, 17, 7, 0), field(image, 17, 15, 8), field(image, 17, 23, 16), field(image, 17, 31, 24));
    std::printf("Fab Identifier\t\t:0x%x\n", 0u);
    std::printf("Process ID\t\t:0x%x\n", field(image, 18, 13, 11));
    std::printf("process Revision\t:0x%x\n", field(image, 18, 10, 8));
    std::printf("Foundry ID  \t\t:0x%x\n", field(image, 18, 7, 5));
    std::printf("Wafer Identifier\t:0x%x\n", field(image, 18, 4, 0));
    std::printf("IEEE Part Number\t:0x%x\n", field(image, 18, 31, 26));
    std::printf("Package Revision\t:0x%x\n", field(image, 18, 17, 16));
    printFlags(image, PhyFlags);
    std::printf("BandgapPolytrimSetting\t:0x%X\n", field(image, 23, 15, 0));
    std::printf("Gain Offset\t\t:0x%X\n", field(image, 24, 15, 0));
    // A field taken from the high half is shifted down to bit 0, so bits 31:16 of dword 25 print
    // as a four-digit value.
    std::printf("AB FIR RED Control\t:0x%04x\n", field(image, 25, 31, 16));
    std::printf("CD FIR RED Control\t:0x%04x\n", field(image, 26, 15, 0));
    std::printf("Temp Sensor Calibration\t:0x%04x\n", field(image, 27, 31, 16));
    std::printf("First ECC Correction\t:0x%04x\n", field(image, 28, 15, 0));
    std::printf("Second ECC Correction\t:0x%04x\n", field(image, 28, 31, 16));
    std::printf("Third ECC Correction\t:0x%04x\n", field(image, 29, 15, 0));
    std::printf("Fourth ECC Correction\t:0x%04x\n", field(image, 29, 31, 16));
    std::printf("JTAG IDR MSW\t\t:0x%04x\n", field(image, 30, 15, 0));
    std::printf("JTAG IDR LSW\t\t:0x%04x\n", field(image, 30, 31, 16));
    std::printf("KV Part Number\t\t:0x%04x\n", field(image, 31, 15, 0));
    std::printf("KV Revision\t\t:0x%04x\n", field(image, 31, 31, 16));
}

void printMacSection(const uint32_t* image)
{
    std::printf("=====================MAC efuse data=====================\n");
    printMacAddress(image, "MAC Address\t\t:", 128);
    printFlags(image, MacFlags);
    std::printf("security_epoch\t\t:0x%08X\n", image[35]);
    // Bytes 148 and 156 start in dwords 37 and 39.
    printMacAddress(image, "MAC Override Address1\t:", 148);
    printMacAddress(image, "MAC Override Address2\t:", 156);
    std::printf("security_control_Word\t:0x%08X\n", image[64]);
    printFlags(image, SecurityFlags);
    std::printf("security_access_bitmask\t:0x%08X\n", image[65]);
    for (uint32_t k = 0; k < PciIdEntries; ++k) {
        // Each entry is 6 bytes; for example, k = 2 starts at byte 284, in dword 71.
        const uint32_t at = PciIdFirstByte + 6 * k;
        const uint32_t type = halfAt(image, at);
        const uint32_t vendor = halfAt(image, at + 2);
        const uint32_t device = halfAt(image, at + 4);
        // An all-zero entry is skipped, and of the rest only type 1 entries print their vendor and
        // device.
        if ((type | vendor | device) != 0 && type == PciIdType) {
            std::printf("vendor \t\t\t:0x%04x\n", vendor);
            std::printf("deviceID\t\t:0x%04x\n", device);
        }
    }
    std::printf("---------------------------------------\n");
    std::printf("Keyhash \t\t:");
    // Runs to the array's end whatever range was read; dwords outside that range print as 0.
    for (uint32_t i = 184; i < EfuseDwords; ++i) {
        std::printf("0x%08X ", image[i]);
    }
    std::printf("\n");
    std::printf("=======================================================\n");
}

}  // namespace

// start and count only label the output. Every field is decoded from the whole image, so a field
// outside the range read shows as 0.
void galvoriPrintStructured(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count)
{
    std::printf("startDw 0x%X numDw 0x%X\n", start, count);
    printPhySection(image);
    printMacSection(image);
}
