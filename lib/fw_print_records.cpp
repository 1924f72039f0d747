// The small firmware records both firmware reports show: link control, link options, thermal control
// and LED control. A flag prints as '+' when set and '-' when clear.
#include <cstdint>
#include <cstdio>

#include "fw_print_internal.h"
#include "kv/fwshared.h"

// Only bit 0 of the shifted word is tested, so higher bits never affect the result.
char fwFlag(uint32_t word, uint32_t bit)
{
    return ((word >> bit) & 1u) != 0 ? '+' : '-';
}

// The full-duplex rates always come from bits 8 to 15: 10M at 8, 100M at 9, 1G at 10, 2.5G at 11,
// N2.5G at 12, 5G at 13, N5G at 14 and 10G at 15. Only the half-duplex and EEE positions come from
// bits. With FwLinkOptionRates, the word 0x120 prints 10M [+] and 10M HD [+].
void fwPrintRates(uint32_t word, const FwRateBits& bits)
{
    std::printf("    Rates: 10M [%c], 10M HD [%c], 100M [%c], 100M HD [%c], 1G [%c], 1G HD [%c],\n"
                "           2.5G [%c], N2.5G [%c], 5G [%c], N5G [%c], 10G [%c]\n",
                fwFlag(word, 8), fwFlag(word, bits.hd10M), fwFlag(word, 9), fwFlag(word, bits.hd100M),
                fwFlag(word, 10), fwFlag(word, bits.hd1G), fwFlag(word, 11), fwFlag(word, 12), fwFlag(word, 13),
                fwFlag(word, 14), fwFlag(word, 15));
    std::printf("    EEE: 100M [%c], 1G [%c], 2.5G [%c], 5G [%c], 10G [%c]\n", fwFlag(word, bits.eee[0]),
                fwFlag(word, bits.eee[1]), fwFlag(word, bits.eee[2]), fwFlag(word, bits.eee[3]),
                fwFlag(word, bits.eee[4]));
}

void fwPrintLinkControl(const FwLinkControl* control)
{
    // The operating mode is the low nibble. Values 5 to 15 print "INVALID", the same as 0.
    static const char* const Modes[] = {"INVALID", "ACTIVE", "SLEEP_PROXY", "LOW_POWER", "SHUTDOWN"};
    const uint32_t bits = control->bits;
    const uint32_t mode = bits & 0xF;
    // Flow Control Mode is the single bit 6, printed as the number 0 or 1 rather than as a flag.
    std::printf("    Operating Mode: [%s], Disable CRC Corruption [%c],\n"
                "    Discard Short Frames [%c], Flow Control Mode [%u], Disable Length Check [%c],\n"
                "    Discard Errored Frames [%c], Control Frame Enable [%c], Enable TX Padding [%c],\n"
                "    Enable CRC Forwarding [%c], Enable RX Frame Padding Removal [%c],\n"
                "    Promiscuous mode [%c]\n",
                mode < 5 ? Modes[mode] : Modes[0], fwFlag(bits, 4), fwFlag(bits, 5), (bits >> 6) & 1u,
                fwFlag(bits, 7), fwFlag(bits, 8), fwFlag(bits, 9), fwFlag(bits, 10), fwFlag(bits, 11),
                fwFlag(bits, 12), fwFlag(bits, 13));
}

void fwPrintLinkOptions(const FwLinkOptions* options)
{
    const uint32_t bits = options->bits;
    // Link up, renegotiate and minimal speed are bits 0 to 2, and the loopbacks are bits 3 and 4.
    // Pause RX and TX are bits 24 and 25, downshift is bit 27 and the retry count is bits 31:28,
    // giving 0 to 15.
    std::printf("    Link Up [%c], Link Renegotiate [%c], Minimal Link Speed [%c], Pause RX [%c],\n"
                "    Pause TX [%c], Downshift [%c], Downshift Retries [%u], Internal Loopback [%c],\n"
                "    External Loopback [%c]\n",
                fwFlag(bits, 0), fwFlag(bits, 1), fwFlag(bits, 2), fwFlag(bits, 24), fwFlag(bits, 25),
                fwFlag(bits, 27), bits >> 28, fwFlag(bits, 3), fwFlag(bits, 4));
    // The rate lines come from the same word through FwLinkOptionRates. Half duplex uses bits 5 to
    // 7 and EEE uses bits 16 to 20, clear of the option bits above.
    fwPrintRates(bits, FwLinkOptionRates);
}

void fwPrintThermalControl(const FwThermalControl* control)
{
    // Only flag bits 0 and 1 are decoded. The three temperatures are printed unchanged as whole
    // degrees Celsius.
    std::printf("    Shutdown Enable [%c], Warning Enable [%c], Shutdown Temperature [%u C],\n"
                "    Warning Cold Temperature: [%u C], Warning Hot Temperature: [%u C]\n",
                fwFlag(control->flags, 0), fwFlag(control->flags, 1),
                static_cast<unsigned>(control->shutdownTemperature),
                static_cast<unsigned>(control->coldWarningTemperature),
                static_cast<unsigned>(control->hotWarningTemperature));
}

void fwPrintLedControl(const FwLedControl* control)
{
    const uint32_t link = control->link;
    const uint32_t traffic = control->traffic;
    // Speeds run downwards from bit 0: 10G is bit 0, 5G bit 1, 2.5G bit 2, 1G bit 3, 100M bit 4
    // and 10M bit 5. Lower is bit 6 and Max is bit 7. Link and traffic share this layout.
    std::printf("    Link: 10M [%c], 100M [%c], 1G [%c], 2.5G [%c], 5G [%c], 10G [%c],\n"
                "          Lower [%c], Max [%c]\n",
                fwFlag(link, 5), fwFlag(link, 4), fwFlag(link, 3), fwFlag(link, 2), fwFlag(link, 1),
                fwFlag(link, 0), fwFlag(link, 6), fwFlag(link, 7));
    std::printf("    Traffic: 10M [%c], 100M [%c], 1G [%c], 2.5G [%c], 5G [%c], 10G [%c],\n"
                "             Lower [%c], Max [%c]\n",
                fwFlag(traffic, 5), fwFlag(traffic, 4), fwFlag(traffic, 3), fwFlag(traffic, 2),
                fwFlag(traffic, 1), fwFlag(traffic, 0), fwFlag(traffic, 6), fwFlag(traffic, 7));
}

void fwPrintCapabilities(const FwCapabilityFlags& flags)
{
    // Prints flags already decoded by the caller. This lets the configuration report (bits 0 to 3)
    // and the status area (bits 24 to 27) share one line despite different bit positions.
    std::printf("    Pause RX [%c], Pause TX [%c], PFC [%c], Downshift [%c], Downshift Retries [%u],\n"
                "    Internal Loopback [%c], External Loopback [%c]\n",
                flags.pauseRx, flags.pauseTx, flags.pfc, flags.downshift, flags.downshiftRetries,
                flags.internalLoopback, flags.externalLoopback);
}

void fwPrintSleepProxy(const FwSleepProxyFlags& flags)
{
    // Prints flags already decoded by the caller, so the bit positions live only at the call
    // sites. Offloads go on the first two lines and wake sources on the last.
    std::printf("    Offloads: IPv4 [%c], IPv6 [%c], TCP Port [%c], UDP Port [%c], IPv4/TCP KA [%c],\n"
                "              IPv6/TCP KA [%c], MDNS [%c], IGMP [%c], MLD [%c]\n",
                flags.ipv4, flags.ipv6, flags.tcpPort, flags.udpPort, flags.ipv4TcpKeepAlive,
                flags.ipv6TcpKeepAlive, flags.mdns, flags.igmp, flags.mld);
    std::printf("    Wakes: Ping [%c], Magic Packet [%c], Pattern [%c], Timer [%c], Link [%c]\n", flags.ping,
                flags.magicPacket, flags.pattern, flags.timer, flags.link);
}
