// The firmware configuration report (the MAC board data).
#include <cstdint>
#include <cstdio>

#include "fw_print_internal.h"
#include "kv/fwshared.h"

namespace {

// Each pin word packs its fields as follows: direction in bits 1:0, mode in 3:2, state in 4, RX in
// 5, pull-up in 6, pull-down in 7, strength in 9:8, Schmitt trigger in 10, slew gate in 11 and
// function in 16:12. For example, w = 0x2102 prints "Out PP", "4 mA" and "LOM ISR".
void printGpio(const uint32_t (&pins)[24])
{
    static const char* const Directions[] = {"In", "Out OD", "Out PP", "Unknown"};
    static const char* const Strengths[] = {"2 mA", "4 mA", "8 mA", "12 mA"};
    static const char* const Functions[] = {"Default", "Proxy", "LOM ISR", "LOM Addr", "LOM Res", "Temp"};
    std::puts("GPIO Config:");
    std::puts("                                               Output Schmitt Slew\n"
              "   Direction Mode State RX Pull-Up Pull-Down Strength Trigger Gate Function");
    for (int pin = 0; pin < 24; ++pin) {
        const uint32_t w = pins[pin];
        // Direction and strength are 2-bit fields, so they always index inside their 4-entry
        // tables.
        std::printf("%2d %9s    %u     %u  %c       %c         %c %8s       %c    %c ", pin, Directions[w & 3],
                    (w >> 2) & 3, (w >> 4) & 1, fwFlag(w, 5), fwFlag(w, 6), fwFlag(w, 7), Strengths[(w >> 8) & 3],
                    fwFlag(w, 10), fwFlag(w, 11));
        // The 5-bit function can reach 31, but only 6 names exist. Codes 6 to 31 are printed as a
        // number after "Unk.".
        const uint32_t function = (w >> 12) & 0x1F;
        if (function < sizeof Functions / sizeof Functions[0]) {
            std::printf("%8s\n", Functions[function]);
        } else {
            std::printf(" Unk. %2d\n", static_cast<int>(function));
        }
    }
}

}  // namespace

// Prints one configuration record section by section in a fixed order, turning each flag into '+'
// or '-' with fwFlag. config must not be null and is read as it stands, with no validation.
void fwPrintConfig(const FwConfig* config)
{
    std::puts("FW config (MAC BDP):\n");
    std::printf("Version:\n    %u.%u.%u\n", static_cast<unsigned>(config->version.major),
                static_cast<unsigned>(config->version.minor), static_cast<unsigned>(config->version.build));
    // Only bits 2, 5, 6 and 7 of flags are shown. The MTU is printed as a plain number.
    std::printf("General:\n    MTU %u, Dirty Wake [%c], VPD Write Enable [%c], Allow Shutdown Mode [%c],\n"
                "    PERST Workaround [%c]\n",
                static_cast<unsigned>(config->mtu), fwFlag(config->flags, 2), fwFlag(config->flags, 5),
                fwFlag(config->flags, 6), fwFlag(config->flags, 7));

    const uint32_t caps = config->linkCapabilities;
    std::puts("Link capabilities:");
    // In the configuration, pause RX, pause TX, PFC and downshift are bits 0 to 3, the retry count
    // is bits 7:4 (0 to 15) and the two loopbacks are bits 21 and 22. The rate lines use
    // FwConfigCapabilityRates, which places half duplex at bits 23 to 25, unlike the status area.
    fwPrintCapabilities({fwFlag(caps, 0), fwFlag(caps, 1), fwFlag(caps, 2), fwFlag(caps, 3), (caps >> 4) & 0xF,
                         fwFlag(caps, 21), fwFlag(caps, 22)});
    fwPrintRates(caps, FwConfigCapabilityRates);

    const uint32_t proxy = config->sleepProxyCapabilities;
    std::puts("Sleep proxy capabilities");
    // The arguments follow the field order of FwSleepProxyFlags, not the bit order. IGMP is bit
    // 12, MLD bit 13, ping bit 11, magic packet bit 7, pattern bit 9, timer bit 8 and link bit 10.
    fwPrintSleepProxy({fwFlag(proxy, 0), fwFlag(proxy, 1), fwFlag(proxy, 2), fwFlag(proxy, 3), fwFlag(proxy, 4),
                       fwFlag(proxy, 5), fwFlag(proxy, 6), fwFlag(proxy, 12), fwFlag(proxy, 13), fwFlag(proxy, 11),
                       fwFlag(proxy, 7), fwFlag(proxy, 9), fwFlag(proxy, 8), fwFlag(proxy, 10)});

    std::puts("NCSI capabilities:");
    // The package ID is the 3-bit field 4:2, so it prints as 0 to 7.
    std::printf("    Enable [%c], Active By Default [%c], Package ID [%u]\n", fwFlag(config->ncsi, 0),
                fwFlag(config->ncsi, 1), (config->ncsi >> 2) & 7);

    const FwPauseQuanta* q = config->pauseQuanta;
    std::puts("Pause Quanta:");
    // Six entries are read in rate order from 10M to 10G, so pauseQuanta must hold at least six.
    std::printf("     10M: Quanta [0x%04X], Threshold [0x%04X]\n"
                "    100M: Quanta [0x%04X], Threshold [0x%04X]\n"
                "      1G: Quanta [0x%04X], Threshold [0x%04X]\n"
                "    2.5G: Quanta [0x%04X], Threshold [0x%04X]\n"
                "      5G: Quanta [0x%04X], Threshold [0x%04X]\n"
                "     10G: Quanta [0x%04X], Threshold [0x%04X]\n",
                q[0].quanta, q[0].threshold, q[1].quanta, q[1].threshold, q[2].quanta, q[2].threshold, q[3].quanta,
                q[3].threshold, q[4].quanta, q[4].threshold, q[5].quanta, q[5].threshold);

    std::puts("Default Link Options:");
    fwPrintLinkOptions(&config->defaultLinkOptions);
    std::puts("Default Link Control:");
    fwPrintLinkControl(&config->defaultLinkControl);
    std::puts("NCSI Link Options:");
    fwPrintLinkOptions(&config->ncsiLinkOptions);
    std::puts("Sleep Proxy Link Options:");
    fwPrintLinkOptions(&config->sleepProxyLinkOptions);
    std::puts("Dirty Wake Link Options:");
    fwPrintLinkOptions(&config->dirtyWakeLinkOptions);
    std::puts("Default Thermal Control:");
    fwPrintThermalControl(&config->defaultThermalControl);

    std::puts("Default Cable-Diagnostics Options:");
    std::printf("    Start [%c], Wait Timeout Seconds [%u]\n", fwFlag(config->cableDiagnosticsStart, 0),
                static_cast<unsigned>(config->cableDiagnosticsTimeout));

    static const char* const LedHeadings[] = {"LED0 Control:", "LED1 Control:", "LED2 Control:"};
    // The three LED records are printed in index order, each under its own heading from
    // LedHeadings.
    for (int led = 0; led < 3; ++led) {
        std::puts(LedHeadings[led]);
        fwPrintLedControl(&config->led[led].control);
    }
    // GPIO comes last and is the only section decoded in this file rather than by the shared
    // printers.
    printGpio(config->gpio);
}
