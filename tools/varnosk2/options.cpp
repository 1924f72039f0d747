// The command line, in two passes: the first (long options also after a single dash) takes only
// --config, whose file is read before the second pass, so that the command line overrides the file
// and the file the defaults.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "kv/regspec.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/option_number.h"
#include "varnosk2/config.h"
#include "varnosk2/options.h"
#include "varnosk2/packets.h"

namespace {

// Keys for long-only options lie above every letter used in ShortOptions, so getopt's return value
// tells them apart.
enum Key : int {
    KeyLinkTimeout = 206, KeyKickstart = 208, KeySeed = 212, KeyRestTimeout = 216, KeyTxOnly = 217, KeyRxOnly = 218,
    KeyInteractive = 219, KeyTxPktDump = 224, KeyDebugDump = 225, KeyConfig = 226, KeyThroughput = 227,
};

// Each entry makes getopt return its last field, which secondPassOption() switches on.
const option Options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"loopback", required_argument, nullptr, 'l'},
    {"speed", required_argument, nullptr, 's'},
    {"packet_size", required_argument, nullptr, 'p'},
    {"ring_size", required_argument, nullptr, 'r'},
    {"traffic_time", required_argument, nullptr, 't'},
    {"link_timeout", required_argument, nullptr, KeyLinkTimeout},
    {"rest_timeout", required_argument, nullptr, KeyRestTimeout},
    {"integrity_check", required_argument, nullptr, 'c'},
    {"max_packet_number", required_argument, nullptr, 'n'},
    {"seed", required_argument, nullptr, KeySeed},
    {"tx_only", no_argument, nullptr, KeyTxOnly},
    {"rx_only", no_argument, nullptr, KeyRxOnly},
    {"kickstart", required_argument, nullptr, KeyKickstart},
    {"interactive", no_argument, nullptr, KeyInteractive},
    {"tx_pkt_dump", required_argument, nullptr, KeyTxPktDump},
    {"debug_dump", required_argument, nullptr, KeyDebugDump},
    {"config", required_argument, nullptr, KeyConfig},
    {"throughput", required_argument, nullptr, KeyThroughput},
    {nullptr, 0, nullptr, 0},
};

// The leading '-' makes getopt return 1 for every non-option argument; with opterr cleared and no
// ':' after it, unknown options and missing values come back as '?'.
constexpr const char* ShortOptions = "-hd:t:l:s:p:r:t:f:c:n:";

// varnosk2Usage() passes the first line to toolPrintUsageHeader() and prints the rest from the
// third on.
const char* const UsageLines[] = {
    "Send/receive a stream of packets through full datapath and check its integrity.",
    "",
    "Usage: varnosk2 -d DEVICE [--config datapath_config.yml] [-l LOOPBACK] [-t TIME] [-s SPEED] [-p PACKET_SIZE]",
    "                               [-r RING_SIZE] [--seed SEED] [-c ON|OFF] [--interactive] [--tx_only] [--rx_only]",
    "                               [--link_timeout TIME] [--kickstart ON|OFF] [-n N] [--throughput THROUGHPUT]",
    "",
    "Options:",
    "",
    "    -h, --help                         Display help message.",
    "",
    "    -d DEVICE                          Device name from \"lorkest -d diag\" command.",
    "                                       Diagnostic driver must replace production driver for the device:",
    "                                           Windows: korvinelDiag",
    "                                           Linux  : revevo",
    "                                           UEFI   : no driver",
    "                                       See README.txt for each of the above drivers (except UEFI).",
    "",
    "    --config CONFIG_FILE               YAML file with test parameters. Priority of applying test parameters:",
    "                                       P1 - command line option (overrides both default value and YAML file value).",
    "                                       P2 - YAML file value (overrides default value only).",
    "                                       P3 - default value.",
    "",
    "    -l, --loopback LOOPBACK            Set loopback: MAC_DMA, MAC_PKT, RJ45, NONE.",
    "                                       Default: RJ45.",
    "    Loopback descriptions:",
    "        MAC_DMA - DMA System Loopback (bit fields 0x5000.6 and 0x7000.6) includes DMA engine only.",
    "        MAC_PKT - PKT System Loopback (bit fields 0x5000.6 and 0x7000.6) includes TPO and RPF.",
    "        RJ45    - External loopback that must be physically plugged in to RJ45 port.",
    "        NONE    - This option requires back-to-back cable connection with paired device (link partner, or LKP).",
    "                  Different device pairs like KVC501<->KVC601 or KVC503<->KVC502 are possible.",
    "                  Non-KVC link partner can be used with option '--integrity_check OFF'.",
    "",
    "    -t, --traffic_time TIME            Time of sending/receiving traffic in seconds.",
    "                                       Default: 1 sec.",
    "",
    "    -n, --max_packet_number N          Maximum number of packets to transmit (and then stop).",
    "                                       Default: 0 (don't stop by packet number).",
    "",
    "    -s, --speed SPEED                  Link rate: 10M, 100M, 1G, 2.5G, 5G or 10G.",
    "                                       Default: 10G.",
    "",
    "    -p, --packet_size (SIZE | MIN:MAX) Set packet size in bytes (a number or interval between 64 and 16352).",
    "                                       Default: 1024 bytes.",
    "",
    "    -r, --ring_size RING_SIZE          Set ring size (number of descriptors simultaneously used for Tx/Rx).",
    "                                       Must be in range [8, 8184] with step by 8.",
    "                                       Default: 8184.",
    "",
    "    --seed SEED                        Set fixed seed for randomizing packets length and payload.",
    "                                       Use it to reproduce issues with",
    "                                       the same sequence of pseudo-random packets.",
    "",
    "    -c, --integrity_check ON|OFF       Enable/Disable checking packets integrity.",
    "                                       Default: ON (OFF for ARM platform).",
    "",
    "    --interactive                      Require pressing 'Enter' at some points of the test.",
    "",
    "    --tx_only                          TX datapath test only.",
    "",
    "    --rx_only                          RX datapath test only.",
    "",
    "    --link_timeout TIME                Time of waiting link up (in seconds). Maximum is 300.",
    "",
    "    --kickstart ON|OFF                 Perform/skip chip reset.",
    "                                       Default: ON.",
    "",
    "    --throughput THROUGHPUT            Minimal acceptable throughput (Gbps). Double precision float value.",
};

// The sizes of -p: "N" or "MIN:MAX", whole registers only.
int packetSizeOption(const char* text, PacketParameters* packets)
{
    // The sizes come from the address fields of the two parsed specs.
    RegisterSpec first{};
    RegisterSpec last{};
    if (regSpecParse32(text, &first, &last) != StatusOk) {
        std::printf("Error: Failed to parse packet size range: %s\n", text);
        std::printf("Error: Failed to parse packet size - '%s'\n", text);
        return StatusBadArgument;
    }
    // A spec counts as a plain number only with lsb 0 and width 32.
    const bool firstWhole = first.lsb == 0 && first.width == 32;
    const bool lastWhole = last.lsb == 0 && last.width == 32;
    if (!firstWhole || !lastWhole) {
        // When the first spec is whole, the second one is at fault, so the message names Max;
        // otherwise it names Min.
        std::printf("Error: %s packet size must be integer: %s\n", firstWhole ? "Max" : "Min", text);
        std::printf("Error: Failed to parse packet size - '%s'\n", text);
        return StatusBadArgument;
    }
    // Both bounds must lie within PacketSizeMin..PacketSizeMax, 64 to 16352 bytes as the message
    // says.
    if (first.address < PacketSizeMin || first.address > PacketSizeMax || last.address < PacketSizeMin ||
        last.address > PacketSizeMax) {
        std::puts("Error: Out of packet size range: 64 - 16352 bytes.");
        return StatusBadArgument;
    }
    packets->minSize = first.address;
    packets->maxSize = last.address;
    if (packets->minSize > packets->maxSize) {
        std::puts("Error: Max packet size is less than min packet size.");
        return StatusBadArgument;
    }
    return StatusOk;
}

// The name's last '.' must start ".txt"; a name without one shows an empty extension.
int dumpFileOption(const char* text, const char* what, const char** path)
{
    // The last dot decides, so "run.txt" is accepted, "run.log.txt" is accepted, "run.txt.bak"
    // shows ".bak", and "run" shows an empty extension; the check is case-sensitive.
    const char* dot = std::strrchr(text, '.');
    const char* extension = dot != nullptr ? dot : "";
    if (std::strcmp(extension, ".txt") != 0) {
        std::printf("Error: Invalid %s file format - %s.\n", what, extension);
        std::puts("Correct format is '*.txt'.");
        return StatusBadArgument;
    }
    *path = text;
    return StatusOk;
}

// One size for both rings, from 8 to 8184 in steps of 8, e.g. 1000 is accepted and 1004 is
// refused.
int ringSizeOption(const char* text, Varnosk2Settings* s)
{
    uint32_t size = 0;
    if (const int status = parseNumberOption(text, "ring size", &size); status != StatusOk) {
        return status;
    }
    if (size < RingSizeMin || size > RingSizeMax || size % RingSizeStep != 0) {
        std::puts("Error: Incorrect ring size: must be in range [8, 8184] with step by 8.");
        return StatusBadArgument;
    }
    s->tx.size = size;
    s->rx.size = size;
    return StatusOk;
}

// One option of the second pass: StatusOk, an exit status, or OptionsRun - 1 for "exit 0 now".
constexpr int ExitQuietly = -2;

int secondPassOption(int key, const char* arg, char** argv, Varnosk2Settings* s)
{
    switch (key) {
    case 'h':
        // ExitQuietly makes varnosk2Options() return StatusOk, which main returns as the exit
        // status.
        varnosk2Usage();
        return ExitQuietly;
    case 'd':
        s->device = arg;
        return StatusOk;
    case 'l':
        if (parseLoopback(arg, &s->link.loopback, &s->link.loopbackText) != StatusOk) {
            std::printf("Error: Failed to parse loopback - '%s'\n", arg);
            return StatusBadArgument;
        }
        return StatusOk;
    case 's':
        if (parseSpeed(arg, &s->link.speed, &s->link.speedText) != StatusOk) {
            std::printf("Error: Failed to parse speed - '%s'\n", arg);
            return StatusBadArgument;
        }
        return StatusOk;
    case 'p':
        return packetSizeOption(arg, &s->packets);
    case 'r':
        return ringSizeOption(arg, s);
    case 't':
        if (const int status = parseNumberOption(arg, "traffic time", &s->traffic.trafficTime); status != StatusOk) {
            return status;
        }
        if (s->traffic.trafficTime == 0) {
            std::puts("Error: Traffic time must be positive.");
            return ExitQuietly;
        }
        return StatusOk;
    case KeyLinkTimeout:
        if (const int status = parseNumberOption(arg, "link time", &s->link.linkTimeout); status != StatusOk) {
            return status;
        }
        if (s->link.linkTimeout == 0) {
            std::puts("Error: Link time must be positive.");
            return ExitQuietly;
        }
        // The link timeout must be 1 to 300 seconds.
        if (s->link.linkTimeout > 300) {
            std::puts("Error: Link time is too long (300 seconds is a maximum).");
            return ExitQuietly;
        }
        return StatusOk;
    case KeyRestTimeout:
        // A rest timeout of 0 leaves the speed-based default that main picks.
        return parseNumberOption(arg, "rest packets timeout", &s->traffic.restTimeout);
    case 'c':
        return parseOnOffOption(arg, "integrity check state", &s->packets.integrityCheck);
    case 'n':
        // 0 keeps the traffic unlimited by packet count.
        return parseNumberOption(arg, "max packet number", &s->tx.maxPacketNumber);
    case KeySeed:
        return parseNumberOption(arg, "seed", &s->packets.seed);
    case KeyTxOnly:
        s->traffic.txOnly = 1;
        return StatusOk;
    case KeyRxOnly:
        s->traffic.rxOnly = 1;
        return StatusOk;
    case KeyKickstart:
        return parseOnOffOption(arg, "kickstart option", &s->link.kickstart);
    case KeyInteractive:
        s->traffic.interactive = 1;
        return StatusOk;
    case KeyTxPktDump:
        return dumpFileOption(arg, "packet dump", &s->packets.txPacketDumpPath);
    case KeyDebugDump:
        return dumpFileOption(arg, "debug dump", &s->packets.debugDumpPath);
    case KeyConfig:
        return StatusOk;   // taken in the first pass
    case KeyThroughput:
        return parseThroughput(arg, &s->traffic.minThroughput);
    // A non-option argument, returned as key 1 because of the leading '-' in ShortOptions.
    case 1:
        std::printf("%s: unrecognized argument '%s'\n", argv[0], arg);
        return StatusBadArgument;
    default:   // -f, and every option getopt does not know or that lacks its value
        std::puts("Error options. Use --help to see available options.");
        return StatusBadArgument;
    }
}

}  // namespace

void varnosk2Usage()
{
    toolPrintUsageHeader(UsageLines[0]);
    for (size_t i = 2; i < sizeof UsageLines / sizeof UsageLines[0]; ++i) {
        std::puts(UsageLines[i]);
    }
    std::puts("");
}

// Returns OptionsRun to go on, or an exit status.
int varnosk2Options(int argc, char** argv, Varnosk2Settings* s)
{
    // opterr = 0 silences getopt's own messages; optind = 0 makes GNU getopt reinitialise fully,
    // so each pass scans argv from the start.
    opterr = 0;
    optind = 0;
    // getopt_long_only also takes long options after a single dash; errors in this pass are
    // ignored, because the second pass reports them.
    for (int key; (key = getopt_long_only(argc, argv, ShortOptions, Options, nullptr)) != -1;) {
        if (key == KeyConfig) {
            s->config = optarg;
        }
    }
    optind = 0;
    if (s->config != nullptr) {
        // The YAML file fills the same structures the command line writes, before the second pass
        // overrides them.
        const int status = datapathConfigRead(s->config, &s->link, &s->packets, &s->traffic, &s->tx, &s->rx);
        if (status != StatusOk) {
            std::printf("Error: cannot parse yaml config file %s\n", s->config);
            return status;
        }
        std::printf("Datapath configuration from '%s' was applied.\n", s->config);
    }
    for (int key; (key = getopt_long(argc, argv, ShortOptions, Options, nullptr)) != -1;) {
        const int status = secondPassOption(key, optarg, argv, s);
        // ExitQuietly means stop without an error status.
        if (status == ExitQuietly) {
            return StatusOk;
        }
        if (status != StatusOk) {
            return status;
        }
    }
    // The file takes either size as it stands; the command line may then have changed one of them.
    if (s->packets.minSize > s->packets.maxSize) {
        std::puts("Error: Max packet size is less than min packet size.");
        return StatusBadArgument;
    }
    // Tells main to run the test.
    return OptionsRun;
}
