// What the firmware reports share: flags, the rate lines and the capability lines, whose bits sit
// in different places in the status area and in the configuration.
#pragma once

#include <cstdint>

// '+' when the bit is set, '-' when it is clear.
char fwFlag(uint32_t word, uint32_t bit);

// Where a word keeps its half-duplex rates and its EEE rates (100M, 1G, 2.5G, 5G, 10G); the full
// duplex rates are bits 15:8 everywhere.
struct FwRateBits {
    uint32_t hd10M;
    uint32_t hd100M;
    uint32_t hd1G;
    uint32_t eee[5];
};

constexpr FwRateBits FwLinkOptionRates = {5, 6, 7, {16, 17, 18, 19, 20}};
constexpr FwRateBits FwStatusCapabilityRates = {5, 6, 7, {17, 18, 19, 21, 23}};
constexpr FwRateBits FwConfigCapabilityRates = {23, 24, 25, {16, 17, 18, 19, 20}};

// The "Rates:" and "EEE:" lines.
void fwPrintRates(uint32_t word, const FwRateBits& bits);

// The flags of the capability and sleep proxy lines, taken from wherever a record keeps them.
struct FwCapabilityFlags {
    char pauseRx;
    char pauseTx;
    char pfc;
    char downshift;
    uint32_t downshiftRetries;
    char internalLoopback;
    char externalLoopback;
};

struct FwSleepProxyFlags {
    char ipv4;
    char ipv6;
    char tcpPort;
    char udpPort;
    char ipv4TcpKeepAlive;
    char ipv6TcpKeepAlive;
    char mdns;
    char igmp;
    char mld;
    char ping;
    char magicPacket;
    char pattern;
    char timer;
    char link;
};

void fwPrintCapabilities(const FwCapabilityFlags& flags);
// The "Offloads:" and "Wakes:" lines.
void fwPrintSleepProxy(const FwSleepProxyFlags& flags);
