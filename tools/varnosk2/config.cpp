// The configuration file: a mapping of sections, each a mapping of keys to scalars. No nesting is
// tracked: a key scalar naming a section makes it current until the next one; any other key scalar
// becomes the current key.
#include <yaml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/status.h"
#include "regtools/option_number.h"
#include "varnosk2/config.h"
#include "varnosk2/packets.h"

namespace {

// Key and section numbers: the command line's option codes where both exist.
enum Code : int {
    // Codes stay below 65536 so apply() can pack a section and a key into one int, and none is 0,
    // which lets find() use 0 to mean not found.
    Unknown = 200, SectionLink = 201, UseFw = 202, Speed = 203, Loopback = 204, FlowControl = 205,
    LinkUpTimeout = 206, ChipId = 207, SectionPackets = 209, MinSize = 210, MaxSize = 211,
    IntegrityCheck = 213, SectionTraffic = 214, TrafficTime = 215, RestTimeout = 216, TxOnly = 217,
    RxOnly = 218, SectionTxRing = 220, SectionRxRing = 221, Size = 222, MaxPacketNumber = 223,
    AcceptableThroughput = 227,
};

// Pairs a name as it appears in the file with its Code.
struct Name {
    const char* text;
    int code;
};

// Section names and key names are disjoint, so a scalar matches at most one of the two tables.
constexpr Name Sections[] = {
    {"link", SectionLink}, {"traffic", SectionTraffic}, {"packets", SectionPackets},
    {"tx_ring0", SectionTxRing}, {"rx_ring0", SectionRxRing},
};

// Keys are matched regardless of the current section; whether a key belongs to that section is
// decided later by apply().
constexpr Name Keys[] = {
    {"use_fw", UseFw}, {"speed", Speed}, {"loopback", Loopback}, {"flow_control", FlowControl},
    {"link_up_timeout", LinkUpTimeout}, {"chip_id", ChipId}, {"min_size", MinSize}, {"max_size", MaxSize},
    {"integrity_check", IntegrityCheck}, {"traffic_time", TrafficTime}, {"rest_timeout", RestTimeout},
    {"tx_only", TxOnly}, {"rx_only", RxOnly}, {"size", Size}, {"max_packet_number", MaxPacketNumber},
    {"acceptable_throughput", AcceptableThroughput},
};

// Linear search with exact, case-sensitive matching; returns the code of the first match, or 0
// when none matches.
template <size_t N>
int find(const Name (&names)[N], const char* text)
{
    for (const Name& n : names) {
        if (std::strcmp(n.text, text) == 0) {
            return n.code;
        }
    }
    return 0;
}

// Destinations for apply(); each section writes only through its own pointer, and fields whose
// keys the file omits are not written here.
struct Records {
    LinkParameters* link;
    PacketParameters* packets;
    TrafficParameters* traffic;
    TxRingContext* tx;
    RxRingContext* rx;
};

// Parses first, then checks the result against PacketSizeMin and PacketSizeMax; an out-of-range
// value turns the status into StatusBadArgument.
int packetSize(const char* text, uint32_t* size)
{
    int status = parseNumberOption(text, "packet size", size);
    if (*size < PacketSizeMin || *size > PacketSizeMax) {
        std::puts("Error: Out of packet size range: 64 - 16352 bytes.");
        status = StatusBadArgument;
    }
    return status;
}

// Accepts only multiples of RingSizeStep within RingSizeMin..RingSizeMax; with a step of 8, for
// example, 12 fails the step test.
int ringSize(const char* text, uint32_t* size)
{
    int status = parseNumberOption(text, "ring size", size);
    if (*size < RingSizeMin || *size > RingSizeMax || *size % RingSizeStep != 0) {
        std::puts("Error: Incorrect ring size: must be in range [8, 8184] with step by 8.");
        status = StatusBadArgument;
    }
    return status;
}

// A value for (section, key); pairs not in the table are ignored.
int apply(const Records& r, int section, int key, const char* text)
{
    // Codes fit in 16 bits, so shifting the section up by 16 makes every (section, key) pair
    // distinct: link (201) with speed (203) gives 201 * 65536 + 203 = 13172939, matched by case
    // labels computed the same way.
    const int pair = section << 16 | key;
    switch (pair) {
    case SectionLink << 16 | Speed:
        // The speed parser stores both the numeric speed and its text; a failure is reported with
        // the raw value and stops the read.
        if (parseSpeed(text, &r.link->speed, &r.link->speedText) != StatusOk) {
            std::printf("Error: Failed to parse speed - '%s'\n", text);
            return StatusBadArgument;
        }
        return StatusOk;
    case SectionLink << 16 | Loopback:
        if (parseLoopback(text, &r.link->loopback, &r.link->loopbackText) != StatusOk) {
            std::printf("Error: Failed to parse loopback - '%s'\n", text);
            return StatusBadArgument;
        }
        return StatusOk;
    case SectionLink << 16 | LinkUpTimeout:
        if (parseNumberOption(text, "link time", &r.link->linkTimeout) != StatusOk) {
            return StatusBadArgument;
        }
        if (r.link->linkTimeout == 0) {
            std::puts("Error: Link time must be positive.");
        } else if (r.link->linkTimeout > 300) {
            std::puts("Error: Link time is too long (300 seconds is a maximum).");
        }
        return StatusOk;
    // min_size and max_size are range-checked each on its own; nothing here compares them with
    // each other.
    case SectionPackets << 16 | MinSize:
        return packetSize(text, &r.packets->minSize);
    case SectionPackets << 16 | MaxSize:
        return packetSize(text, &r.packets->maxSize);
    case SectionPackets << 16 | IntegrityCheck:
        return parseOnOffOption(text, "intergity check", &r.packets->integrityCheck);
    case SectionTraffic << 16 | TrafficTime:
        if (parseNumberOption(text, "traffic time", &r.traffic->trafficTime) != StatusOk) {
            return StatusBadArgument;
        }
        if (r.traffic->trafficTime == 0) {
            std::puts("Error: Traffic time must be positive.");
        }
        return StatusOk;
    case SectionTraffic << 16 | RestTimeout:
        return parseNumberOption(text, "rest packets timeout", &r.traffic->restTimeout);
    case SectionTraffic << 16 | TxOnly:
        return parseOnOffOption(text, "tx traffic option", &r.traffic->txOnly);
    case SectionTraffic << 16 | RxOnly:
        return parseOnOffOption(text, "rx traffic option", &r.traffic->rxOnly);
    case SectionTraffic << 16 | AcceptableThroughput:
        // The throughput floor is kept as given; defaultThroughputSet() fills one in only while it
        // is still 0.
        return parseThroughput(text, &r.traffic->minThroughput);
    case SectionTxRing << 16 | Size:
        return ringSize(text, &r.tx->size);
    case SectionTxRing << 16 | MaxPacketNumber:
        return parseNumberOption(text, "max packet number", &r.tx->maxPacketNumber);
    case SectionRxRing << 16 | Size:
        return ringSize(text, &r.rx->size);
    default:
        return StatusOk;   // use_fw, flow_control, chip_id and everything unknown
    }
}

// The scanner's work per token grows with the depth of open collections, so a file of many nested
// brackets would take minutes before any value is read; no configuration nests beyond a few levels.
constexpr int NestingLimit = 64;

// libyaml marks count lines and columns from 0; adding 1 gives the numbers an editor shows.
void yamlError(const char* path, const char* problem, const yaml_mark_t& mark)
{
    std::printf("Error: YAML error in '%s': %s at line %zu, column %zu\n", path, problem, mark.line + 1,
                mark.column + 1);
}

int scan(yaml_parser_t* parser, const char* path, const Records& records)
{
    // section 0 means no section seen yet; key holds the last key scalar, or Unknown when it
    // matched no name; value is set by a VALUE token so that the next scalar is taken as a value.
    int section = 0;
    int key = Unknown;
    bool value = false;
    int depth = 0;
    for (;;) {
        yaml_token_t token;
        if (yaml_parser_scan(parser, &token) == 0) {
            // After an error the scanner gives only empty tokens: the reading ends here.
            yamlError(path, parser->problem != nullptr ? parser->problem : "unknown problem", parser->problem_mark);
            return StatusBadArgument;
        }
        int status = StatusOk;
        bool done = false;
        switch (token.type) {
        case YAML_BLOCK_SEQUENCE_START_TOKEN:
        case YAML_BLOCK_MAPPING_START_TOKEN:
        case YAML_FLOW_SEQUENCE_START_TOKEN:
        case YAML_FLOW_MAPPING_START_TOKEN:
            // depth counts open sequences and mappings of either style; only openings are checked,
            // so the 65th open level trips the limit.
            if (++depth > NestingLimit) {
                yamlError(path, "nesting deeper than 64 levels", token.start_mark);
                status = StatusBadArgument;
            }
            break;
        case YAML_BLOCK_END_TOKEN:
        case YAML_FLOW_SEQUENCE_END_TOKEN:
        case YAML_FLOW_MAPPING_END_TOKEN:
            // Decrements but never below 0, so stray end tokens cannot push depth negative and
            // give extra room under the limit.
            depth -= depth > 0 ? 1 : 0;
            break;
        case YAML_STREAM_END_TOKEN:
        // A document end stops reading as well, so only the first document of a stream is applied.
        case YAML_DOCUMENT_END_TOKEN:
            done = true;
            break;
        case YAML_KEY_TOKEN:
            value = false;
            break;
        case YAML_VALUE_TOKEN:
            value = true;
            break;
        case YAML_SCALAR_TOKEN: {
            // text points into the token, which yaml_token_delete frees at the end of this
            // iteration, so it is used only within this case.
            const char* text = reinterpret_cast<const char*>(token.data.scalar.value);
            if (value) {
                // A value with no known key, or one before any section, is skipped; value is reset
                // so the following scalar is treated as a key.
                status = key == Unknown || section == 0 ? StatusOk : apply(records, section, key, text);
                value = false;
            } else if (const int s = find(Sections, text); s != 0) {
                section = s;
            } else {
                const int k = find(Keys, text);
                key = k != 0 ? k : Unknown;
            }
            break;
        }
        default:
            break;
        }
        yaml_token_delete(&token);
        // The first value that fails ends the scan with its status; later entries in the file are
        // not applied.
        if (done || status != StatusOk) {
            return status;
        }
    }
}

}  // namespace

int datapathConfigRead(const char* path, LinkParameters* link, PacketParameters* packets, TrafficParameters* traffic,
                       TxRingContext* tx, RxRingContext* rx)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::printf("Error: Unable to open file '%s'\n", path);
        return StatusFileOpen;
    }
    yaml_parser_t parser;
    // Starts as StatusBadArgument, which is what the caller gets when the parser cannot be
    // initialized.
    int status = StatusBadArgument;
    if (yaml_parser_initialize(&parser) != 0) {
        yaml_parser_set_input_file(&parser, file);
        status = scan(&parser, path, Records{link, packets, traffic, tx, rx});
        // The parser is deleted only when its initialization succeeded, while the file is closed
        // on every path after it opened.
        yaml_parser_delete(&parser);
    }
    std::fclose(file);
    return status;
}
