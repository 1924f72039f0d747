// The configuration file against the values the main flow would use: a table of files with their
// status, messages and the records they leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kv/status.h"
#include "varnosk2/config.h"

namespace {

struct Case {
    // The name becomes the test name. output is the exact standard output, in which the first '@'
    // stands for the file's path.
    const char* name;
    const char* yaml;               // nullptr: no file at all
    int status;
    const char* output;
    std::map<std::string, std::string> changed;   // record fields that differ from the defaults
};

// fields flattens all five records into one map, so a single comparison covers everything and a
// failure lists the differing keys. Speed and loopback pair the numeric value with its text, so
// the two must agree. Throughput goes through a stream so that 2.25 prints as "2.25" rather than
// std::to_string's "2.250000".
std::map<std::string, std::string> fields(const LinkParameters& l, const PacketParameters& p,
                                          const TrafficParameters& t, const TxRingContext& tx, const RxRingContext& rx)
{
    std::ostringstream throughput;
    throughput << t.minThroughput;
    return {
        {"speed", std::to_string(l.speed) + "/" + l.speedText},
        {"loopback", std::to_string(l.loopback) + "/" + l.loopbackText},
        {"linkTimeout", std::to_string(l.linkTimeout)},
        {"minSize", std::to_string(p.minSize)},
        {"maxSize", std::to_string(p.maxSize)},
        {"integrity", std::to_string(p.integrityCheck)},
        {"trafficTime", std::to_string(t.trafficTime)},
        {"restTimeout", std::to_string(t.restTimeout)},
        {"txOnly", std::to_string(t.txOnly)},
        {"rxOnly", std::to_string(t.rxOnly)},
        {"throughput", throughput.str()},
        {"txSize", std::to_string(tx.size)},
        {"maxPackets", std::to_string(tx.maxPacketNumber)},
        {"rxSize", std::to_string(rx.size)},
    };
}

// The rows show that numbers follow C prefix rules ("0x3FE0" is 16352, while "020" is octal 16),
// and that a later key overrides an earlier one (10M then 100M leaves 32/100M). Keys count only
// inside their own section, and "..." ends the reading. Link and traffic time range errors print a
// message but still return 0. Out-of-range and partly parsed values stay stored even when the read
// fails, e.g. "100x" leaves 100.
const Case Cases[] = {
    {"Empty", "", 0, "", {}},
    {"EveryKey",
     "link:\n  use_fw: 1\n  speed: 2.5G\n  loopback: MAC_PKT\n  flow_control: ON\n  link_up_timeout: 30\n"
     "  chip_id: 0xC601\npackets:\n  min_size: 64\n  max_size: 0x3FE0\n  integrity_check: OFF\n"
     "traffic:\n  traffic_time: 10\n  rest_timeout: 5\n  tx_only: ON\n  rx_only: OFF\n"
     "  acceptable_throughput: 2.25\ntx_ring0:\n  size: 512\n  max_packet_number: 1000\nrx_ring0:\n  size: 020\n",
     0, "",
     {{"speed", "512/2.5G"}, {"loopback", "2/MAC_PKT"}, {"linkTimeout", "30"}, {"minSize", "64"},
      {"maxSize", "16352"}, {"integrity", "0"}, {"trafficTime", "10"}, {"restTimeout", "5"}, {"txOnly", "1"},
      {"throughput", "2.25"}, {"txSize", "512"}, {"maxPackets", "1000"}, {"rxSize", "16"}}},
    {"EveryTextOfSpeedAndLoopback", "link:\n  speed: 10M\n  speed: 100M\n  loopback: NONE\n", 0, "",
     {{"speed", "32/100M"}, {"loopback", "0/NONE"}}},
    {"MinAboveMaxIsAccepted", "packets:\n  min_size: 2000\n  max_size: 1000\n", 0, "",
     {{"minSize", "2000"}, {"maxSize", "1000"}}},
    {"RingsOfDifferentSizes", "tx_ring0:\n  size: 8184\nrx_ring0:\n  size: 8\n", 0, "", {{"rxSize", "8"}}},
    {"KeysOutsideTheirSectionAreIgnored",
     "size: 16\nlink:\n  size: 16\n  traffic_time: 9\ntraffic:\n  speed: 1G\n  bogus: 3\n  min_size: 1\n", 0, "", {}},
    {"UnknownSectionsAndKeysAreIgnored", "colour:\n  speed: 1G\nlink:\n  wobble: ON\n  speed: 5G\n", 0, "",
     {{"speed", "1024/5G"}}},
    {"NoNestingIsTracked", "traffic:\n  link:\n    speed: 1G\n", 0, "", {{"speed", "256/1G"}}},
    {"DocumentEndEndsTheReading", "link:\n  speed: 1G\n...\nlink:\n  speed: 5G\n", 0, "", {{"speed", "256/1G"}}},
    {"LinkTimeZeroGoesOn", "link:\n  link_up_timeout: 0\n  speed: 1G\n", 0, "Error: Link time must be positive.\n",
     {{"speed", "256/1G"}}},
    {"LinkTimeTooLongGoesOn", "link:\n  link_up_timeout: 301\n", 0,
     "Error: Link time is too long (300 seconds is a maximum).\n", {{"linkTimeout", "301"}}},
    {"TrafficTimeZeroGoesOn", "traffic:\n  traffic_time: 0\n", 0, "Error: Traffic time must be positive.\n",
     {{"trafficTime", "0"}}},
    {"BadSpeed", "link:\n  speed: 10g\n", StatusBadArgument,
     "Error: invalid speed 10g\nError: Failed to parse speed - '10g'\n", {}},
    {"BadLoopback", "link:\n  loopback: PHY\n", StatusBadArgument,
     "Error: invalid loopback PHY\nError: Failed to parse loopback - 'PHY'\n", {}},
    {"BadLinkTime", "link:\n  link_up_timeout: -1\n", StatusBadArgument,
     "Error: Failed to parse link time - '-1'\n", {}},
    {"PacketSizeTooSmall", "packets:\n  min_size: 63\n", StatusBadArgument,
     "Error: Out of packet size range: 64 - 16352 bytes.\n", {{"minSize", "63"}}},
    {"PacketSizeTooLarge", "packets:\n  max_size: 16353\n", StatusBadArgument,
     "Error: Out of packet size range: 64 - 16352 bytes.\n", {{"maxSize", "16353"}}},
    {"PacketSizeBadNumberInRange", "packets:\n  min_size: 100x\n", StatusBadArgument,
     "Error: Failed to parse packet size - '100x'\n", {{"minSize", "100"}}},
    {"PacketSizeBadNumberOutOfRange", "packets:\n  max_size: 20x\n", StatusBadArgument,
     "Error: Failed to parse packet size - '20x'\nError: Out of packet size range: 64 - 16352 bytes.\n",
     {{"maxSize", "20"}}},
    {"IntegrityLowerCase", "packets:\n  integrity_check: on\n", StatusBadArgument,
     "Error: Failed to parse intergity check - 'on'\n", {}},
    {"BadTrafficTime", "traffic:\n  traffic_time: ten\n", StatusBadArgument,
     "Error: Failed to parse traffic time - 'ten'\n", {{"trafficTime", "0"}}},
    {"BadRestTimeout", "traffic:\n  rest_timeout: 5s\n", StatusBadArgument,
     "Error: Failed to parse rest packets timeout - '5s'\n", {{"restTimeout", "5"}}},
    {"BadTxOnly", "traffic:\n  tx_only: YES\n", StatusBadArgument,
     "Error: Failed to parse tx traffic option - 'YES'\n", {}},
    {"BadRxOnly", "traffic:\n  rx_only: 1\n", StatusBadArgument,
     "Error: Failed to parse rx traffic option - '1'\n", {}},
    {"BadThroughput", "traffic:\n  acceptable_throughput: 2.5Gbps\n", StatusBadArgument,
     "Error: Failed to parse acceptable throughput - 2.5Gbps\n", {}},
    {"EmptyThroughput", "traffic:\n  acceptable_throughput: ''\n", StatusBadArgument,
     "Error: Failed to parse acceptable throughput - \n", {}},
    {"BadMaxPacketNumber", "tx_ring0:\n  max_packet_number: many\n", StatusBadArgument,
     "Error: Failed to parse max packet number - 'many'\n", {}},
    {"RingSizeNotAMultipleOf8", "tx_ring0:\n  size: 8185\n", StatusBadArgument,
     "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n", {{"txSize", "8185"}}},
    {"RingSizeTooLarge", "rx_ring0:\n  size: 8192\n", StatusBadArgument,
     "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n", {{"rxSize", "8192"}}},
    {"RingSizeZero", "rx_ring0:\n  size: 0\n", StatusBadArgument,
     "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n", {{"rxSize", "0"}}},
    {"RingSizeBadNumber", "rx_ring0:\n  size: x\n", StatusBadArgument,
     "Error: Failed to parse ring size - 'x'\n"
     "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n",
     {{"rxSize", "0"}}},
    {"ValuesBeforeAFailureStay", "link:\n  speed: 1G\n  loopback: nope\n  link_up_timeout: 20\n",
     StatusBadArgument, "Error: invalid loopback nope\nError: Failed to parse loopback - 'nope'\n",
     {{"speed", "256/1G"}}},
    {"ScannerError", "link:\n  speed: 1G\n  loopback: @RJ45\n", StatusBadArgument,
     "Error: YAML error in '@': found character that cannot start any token at line 3, column 13\n",
     {{"speed", "256/1G"}}},
    {"ScannerErrorUnterminatedQuote", "link:\n  speed: 1G\n  loopback: \"RJ45\n", StatusBadArgument,
     "Error: YAML error in '@': found unexpected end of stream at line 4, column 1\n", {{"speed", "256/1G"}}},
    {"MissingFile", nullptr, StatusFileOpen, "Error: Unable to open file '@'\n", {}},
};

class ConfigFile : public testing::TestWithParam<Case> {};

TEST_P(ConfigFile, StatusMessagesAndRecords)
{
    const Case& c = GetParam();
    // mkdtemp rewrites the XXXXXX in place, so dir must be a writable array. Each case gets its
    // own directory, so MissingFile finds no file at the path.
    char dir[] = "/tmp/kvconfig-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/datapath_config.yml";
    if (c.yaml != nullptr) {
        // The temporary stream flushes and closes at the end of the statement, before
        // datapathConfigRead opens the path.
        std::ofstream(path) << c.yaml;
    }
    // The records start from their defaults, and the expected map is built from those same
    // defaults, so each row lists only the fields it changes.
    LinkParameters link;
    PacketParameters packets;
    TrafficParameters traffic;
    TxRingContext tx;
    RxRingContext rx;
    auto expected = fields(link, packets, traffic, tx, rx);
    for (const auto& [field, value] : c.changed) {
        // Guards against a misspelled key in a row, which would otherwise add a field that
        // fields() never produces.
        ASSERT_EQ(expected.count(field), 1u) << field;
        expected[field] = value;
    }
    testing::internal::CaptureStdout();
    const int status = datapathConfigRead(path.c_str(), &link, &packets, &traffic, &tx, &rx);
    const std::string output = testing::internal::GetCapturedStdout();
    std::string wanted = c.output;
    // The path is only known at run time, so the first '@' in the expected text is replaced with
    // it.
    if (const size_t at = wanted.find('@'); at != std::string::npos) {
        wanted.replace(at, 1, path);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output, wanted);
    // Every field is compared, including values stored before a failure stopped the reading.
    EXPECT_EQ(fields(link, packets, traffic, tx, rx), expected);
    std::filesystem::remove_all(dir);
}

// The lambda uses each row's name as the test name, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ConfigFile, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Nesting: 64 levels of any collection are read, the 65th start is refused where it stands (the tool
// test shows a megabyte of brackets ending there at once); the end of every collection counts.
TEST(ConfigNesting, DeeperThan64LevelsIsRefused)
{
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    std::string block;   // mappings nested by indentation: key i at column i + 1 of line i + 1
    std::string siblings;   // mappings side by side, each closed before the next opens
    for (int i = 0; i < 65; ++i) {
        block += std::string(static_cast<size_t>(i), ' ') + "k" + std::to_string(i) + ":\n";
        // Each sibling opens a mapping under the top-level one and closes it before the next, so
        // the depth never passes two.
        siblings += "s" + std::to_string(i) + ":\n  k: v\n";
    }
    // The expected columns follow from the text: 65 '[' put the 65th at column 65, and each "{a: "
    // is 4 characters, so the 65th '{' sits at column 4 * 64 + 1 = 257. The closed-then-reopened
    // and sibling rows show that the depth falls again as collections end.
    const struct {
        const char* name;
        std::string yaml;
        int status;
        const char* where;   // nullptr: read without a message
    } cases[] = {
        {"64 flow sequences", repeat("[", 64) + repeat("]", 64), StatusOk, nullptr},
        {"65 flow sequences", repeat("[", 65) + repeat("]", 65), StatusBadArgument, "line 1, column 65"},
        {"65 flow mappings", repeat("{a: ", 65) + "b" + repeat("}", 65), StatusBadArgument, "line 1, column 257"},
        {"65 on separate lines", repeat("[\n", 65) + repeat("]\n", 65), StatusBadArgument, "line 65, column 1"},
        {"64 closed, then 64 again", repeat("[", 64) + repeat("]", 64) + "\n" + repeat("[", 64) + repeat("]", 64),
         StatusOk, nullptr},
        {"65 block mappings", block, StatusBadArgument, "line 65, column 65"},
        {"65 sibling block mappings", siblings, StatusOk, nullptr},
        {"65 flow mappings in one sequence", "[" + repeat("{k: v}, ", 64) + "{k: v}]", StatusOk, nullptr},
    };
    // One directory serves every row; the file is truncated and rewritten for each row.
    char dir[] = "/tmp/kvconfig-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/datapath_config.yml";
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.yaml;
        LinkParameters link;
        PacketParameters packets;
        TrafficParameters traffic;
        TxRingContext tx;
        RxRingContext rx;
        testing::internal::CaptureStdout();
        const int status = datapathConfigRead(path.c_str(), &link, &packets, &traffic, &tx, &rx);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.name;
        if (c.where != nullptr) {
            // The refusal prints a single line that names the path, the 64-level limit and the
            // position of the refused collection start.
            EXPECT_EQ(output, "Error: YAML error in '" + path + "': nesting deeper than 64 levels at " + c.where +
                                  "\n")
                << c.name;
        } else {
            EXPECT_EQ(output, "") << c.name;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
