// The SPI flash driver end to end in one process: the library, the PCI stand-in plug-in beside the
// programs and the model's flash behind it. The flash array is the file beside the state file, so a
// test sets it up before the open and compares all of it after the close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flash.h"
#include "kv/device.h"
#include "kv/status.h"

namespace {

constexpr size_t ArrayBytes = 0x1000000;

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(generator());
    }
    return bytes;
}

class FlashOnModel : public testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/kvflash-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        state_ = dir_ + "/state";
        setenv("KVSIM_STATE", state_.c_str(), 1);
        unsetenv("KVSIM_TRACE");
    }
    void TearDown() override
    {
        close();
        unsetenv("KVSIM_STATE");
        std::filesystem::remove_all(dir_);
    }

    // The flash holds these bytes, 0xFF after them; the chip and its state come from the state lines.
    void setUp(const std::vector<uint8_t>& contents, const std::string& stateLines)
    {
        // An empty file is an erased array.
        std::vector<uint8_t> array(contents.empty() ? 0 : ArrayBytes, 0xFF);
        std::copy(contents.begin(), contents.end(), array.begin());
        std::ofstream(state_ + ".flash", std::ios::binary).write(reinterpret_cast<const char*>(array.data()),
                                                                 static_cast<std::streamsize>(array.size()));
        std::ofstream(state_) << "kvsim-state 1\n" << stateLines;
    }

    int open()
    {
        testing::internal::CaptureStdout();
        int status = devOpen("PCI", Auto, &handle_);
        if (status == StatusOk) {
            status = devFlashOpen(&handle_, 6);
        }
        output_ = testing::internal::GetCapturedStdout();
        return status;
    }

    void close()
    {
        if (devIsOpen(&handle_) != 0) {
            devFlashClose(&handle_);
            devClose(&handle_);
        }
    }

    std::vector<uint8_t> array()
    {
        close();
        // The whole array in one read: 16 MiB a byte at a time would cost seconds in this build.
        std::ifstream in(state_ + ".flash", std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    FlashContext* context() { return devFlashContext(&handle_); }

    std::string dir_, state_, output_;
    DeviceHandle handle_{};
};

struct Identity {
    const char* chip;        // the model's knob
    uint32_t type;
    uint32_t chipSize;
    uint16_t pageSize;
    uint16_t sectorOpcode;
    uint16_t pagesPerSector;
    uint16_t blockOpcode;
    uint16_t pagesPerBlock;
    uint32_t timeout;
    uint16_t readStatusOpcode;
};

constexpr Identity Identities[] = {
    {"AT25F512A", 0, 0x10000, 128, 0, 0, 0, 0, 10, 0x05},
    {"AT45DB041D", 1, 0x80000, 256, 0x50, 8, 0x7C, 256, 17, 0xD7},
    {"AT45DB041E", 2, 0x80000, 256, 0x50, 8, 0x7C, 256, 17, 0xD7},
    {"M25P05-A", 3, 0x10000, 256, 0, 0, 0, 0, 10, 0x05},
    {"AT25DF021A", 4, 0x40000, 256, 0, 0, 0, 0, 10, 0x05},
    {"AT25DF041A", 5, 0x80000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"M25P40", 6, 0x80000, 256, 0, 0, 0xD8, 256, 10, 0x05},
    {"MX25V400XX", 7, 0x80000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"MX25V4035F", 8, 0x80000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"AT45DB321E", 9, 0x400000, 512, 0x50, 8, 0x7C, 128, 80, 0xD7},
    {"MX25L32", 10, 0x400000, 256, 0x20, 16, 0xD8, 256, 50, 0x05},
    {"W25Q32", 11, 0x400000, 256, 0x20, 16, 0xD8, 256, 50, 0x05},
    {"W25Q16DW", 12, 0x200000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"W25X40", 13, 0x80000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"S25FL132K", 14, 0x400000, 256, 0x20, 16, 0xD8, 256, 50, 0x05},
    {"IS25LP032D", 15, 0x400000, 256, 0xD7, 16, 0xD8, 256, 10, 0x05},
    {"GD25Q64C", 16, 0x800000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"W25Q32JV", 17, 0x400000, 256, 0x20, 16, 0xD8, 256, 50, 0x05},
    {"MT25QL", 18, 0x1000000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    {"MT25QU", 19, 0x8000000, 256, 0x20, 16, 0xD8, 256, 30, 0x05},
    {"AT45DB641E", 20, 0x800000, 256, 0x50, 8, 0x7C, 1024, 17, 0xD7},
    {"AT25DF321A", 21, 0x400000, 256, 0x20, 16, 0xD8, 256, 35, 0x05},
    {"AT25PE16", 22, 0x800000, 512, 0x50, 8, 0x7C, 256, 17, 0xD7},
    {"IS25LQ040B", 23, 0x80000, 256, 0xD7, 16, 0xD8, 256, 10, 0x05},
    {"S25FL064L", 24, 0x800000, 256, 0x20, 16, 0xD8, 256, 50, 0x05},
    {"GD25Q40C", 25, 0x400000, 256, 0x20, 16, 0xD8, 256, 10, 0x05},
    // JESD216B: flag status, erase 10 x 4 s with multiplier 2 (6 x 40 s); JESD216: the defaults.
    {"SFDP", 90, 0x1000000, 256, 0x20, 16, 0xD8, 256, 240, 0x70},
    {"SFDP-V1", 90, 0x800000, 256, 0x20, 16, 0xD8, 256, 60, 0x05},
};

TEST_F(FlashOnModel, IdentifiesEveryChip)
{
    for (const Identity& id : Identities) {
        SCOPED_TRACE(id.chip);
        setUp({}, std::string("knob flash.chip ") + id.chip + "\n");
        ASSERT_EQ(open(), 0) << output_;
        const FlashParameters& p = context()->params;
        EXPECT_EQ(context()->type, id.type);
        EXPECT_EQ(p.chipSize, id.chipSize);
        EXPECT_EQ(p.pageSize, id.pageSize);
        EXPECT_EQ(flashHasSectorErase(&p) ? p.sectorEraseOpcode : 0, id.sectorOpcode);
        EXPECT_EQ(flashHasSectorErase(&p) ? p.pagesPerSector : 0, id.pagesPerSector);
        EXPECT_EQ(flashHasBlockErase(&p) ? p.block64EraseOpcode : 0, id.blockOpcode);
        EXPECT_EQ(flashHasBlockErase(&p) ? p.pagesPerBlock64 : 0, id.pagesPerBlock);
        EXPECT_EQ(p.pollTimeoutSeconds, id.timeout);
        EXPECT_EQ(p.readStatusOpcode, id.readStatusOpcode);
        close();
    }
}

TEST_F(FlashOnModel, UnknownAndAbsentChips)
{
    setUp({}, "knob flash.chip NOSFDP\n");
    EXPECT_EQ(open(), FlashNotIdentified);
    EXPECT_NE(output_.find("FLASH type = Unknown; manufacturerID = 0xef; deviceID = 0x4018\n"), std::string::npos);
    close();
    setUp({}, "knob flash.chip ABSENT\n");
    EXPECT_EQ(open(), FlashNotIdentified);
    EXPECT_NE(output_.find("manufacturerID = 0xff; deviceID = 0xffff\n"), std::string::npos);
}

TEST_F(FlashOnModel, ReadsWhatWasLoaded)
{
    const auto image = randomBytes(0x200000, 1);
    setUp(image, "");
    ASSERT_EQ(open(), 0);
    for (uint32_t size : {1u, 4u, 5u, 0x1001u, 0x200000u}) {
        std::vector<uint8_t> buffer(size);
        ASSERT_EQ(devFlashRead(&handle_, 0x200000 - size, buffer.data(), size), 0);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.end() - size)) << size;
    }
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(devFlashRead(&handle_, 0xFFFFFC, buffer.data(), 8), FlashAddressOutOfRange);
}

// A read streams four bytes per command with the transfer kept open and ends with one to four bytes
// in a closing transaction: 1 to 4 bytes stream nothing and start with the read command alone (bit 15
// clear, so nothing starts before the address is in), 5 to 8 one word, 9 two. The commands are those
// written to the command register during each read.
TEST_F(FlashOnModel, ReadStreamsAllButTheLastWord)
{
    const auto image = randomBytes(0x100, 14);
    setUp(image, "");
    const std::string trace = dir_ + "/trace";
    setenv("KVSIM_TRACE", trace.c_str(), 1);
    ASSERT_EQ(open(), 0) << output_;
    const FlashParameters& p = context()->params;
    const uint32_t readOpcode = p.readCommand & 0xFFu;
    for (auto [size, streamed] : {std::pair{1u, 0u}, std::pair{4u, 0u}, std::pair{5u, 1u}, std::pair{8u, 1u},
                                  std::pair{9u, 2u}}) {
        SCOPED_TRACE(size);
        const auto before = std::filesystem::file_size(trace);   // the model writes each line at once
        std::vector<uint8_t> buffer(size);
        ASSERT_EQ(devFlashRead(&handle_, 0x10, buffer.data(), size), 0);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin() + 0x10));
        std::ifstream in(trace);
        in.seekg(static_cast<std::streamoff>(before));
        std::vector<uint32_t> reads;   // the commands of the read opcode, in order
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("wr 00000100 ", 0) == 0) {
                const auto value = static_cast<uint32_t>(std::stoul(line.substr(12, 8), nullptr, 16));
                if ((value & 0xFF) == readOpcode) {
                    reads.push_back(value);
                }
            }
        }
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(static_cast<uint32_t>(std::count(reads.begin(), reads.end(), p.readStreamCommand)), streamed);
        if (streamed == 0) {
            EXPECT_EQ(reads[0] & 0x8000, 0u) << std::hex << reads[0];
        }
    }
    unsetenv("KVSIM_TRACE");
}

// A read through the range entry names each page it starts: two pages and a byte are pages 0 and 1,
// the last byte coming in the closing transaction.
TEST_F(FlashOnModel, RangeReadNamesEachPage)
{
    for (const char* chip : {"W25Q32", "AT25F512A"}) {
        SCOPED_TRACE(chip);
        const auto image = randomBytes(0x1000, 15);
        setUp(image, std::string("knob flash.chip ") + chip + "\n");
        ASSERT_EQ(open(), 0) << output_;
        const uint32_t size = 2u * context()->params.pageSize + 1;
        std::vector<uint8_t> buffer(size);
        testing::internal::CaptureStdout();
        const int status = flashReadRange(context(), 0, size, buffer.data());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin()));
        std::istringstream lines(out);
        std::vector<std::string> pages;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Page ", 0) == 0) {
                pages.push_back(line);
            }
        }
        EXPECT_EQ(pages, (std::vector<std::string>{"Page 0x0000", "Page 0x0001"})) << out;
        close();
    }
}

// Program and verify a whole image, on a standard chip, the SFDP chips and an AT45 part. The interface
// CRC covers whole words only: an image of whole words has its last word in it, one byte more does not.
TEST_F(FlashOnModel, ProgramsAndVerifiesImages)
{
    for (auto [chip, size] : {std::pair{"W25Q32", 0x30001}, std::pair{"W25Q32", 0x30000}, std::pair{"SFDP", 0x30001},
                              std::pair{"SFDP-V1", 0x30001}, std::pair{"AT45DB041E", 0x30001},
                              std::pair{"AT45DB641E", 0x30001}}) {
        SCOPED_TRACE(testing::Message() << chip << " 0x" << std::hex << size);
        const auto old = randomBytes(0x40000, 2);
        const auto image = randomBytes(size, 3);
        // Protected, as a chip may come: the erase's status write clears it.
        setUp(old, std::string("knob flash.chip ") + chip + "\nmem spiflash 00000000 0000001C\n");
        ASSERT_EQ(open(), 0) << output_;
        testing::internal::CaptureStdout();
        const int status = flashProgramImage(context(), context()->type, static_cast<uint32_t>(image.size()),
                                             image.data(), -1, 1, 0, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Correct CRC for loaded flash image"), std::string::npos) << out;
        const auto after = array();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
        EXPECT_TRUE(std::all_of(after.begin() + image.size(), after.begin() + 0x40000, [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST_F(FlashOnModel, At45WithDataflashPages)
{
    for (auto [chip, expected] : {std::pair{"AT45DB041D", int{FlashPowerCycleNeeded}}, std::pair{"AT45DB041E", 0}}) {
        SCOPED_TRACE(chip);
        setUp({}, std::string("knob flash.chip ") + chip + "\nmem spiflash 00000006 00000001\n");
        ASSERT_EQ(open(), 0);
        const auto image = randomBytes(0x1000, 4);
        testing::internal::CaptureStdout();
        EXPECT_EQ(flashProgramImage(context(), context()->type, 0x1000, image.data(), -1, 1, 0, 0), expected);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Device page size is set to 264 /528 bytes\n  - setting page size to 256 /512bytes\n"
                           "Device page size is now set to 256 /512 bytes\n"),
                  0u)
            << out;
        close();
    }
}

// A range update whose ends are not sector-aligned changes the range and nothing else.
TEST_F(FlashOnModel, UpdateKeepsEverythingOutsideTheRange)
{
    struct Case {
        const char* chip;
        uint32_t address, count;
    } cases[] = {{"W25Q32", 0x1234, 0x23456}, {"W25Q32", 0x10FFF, 2}, {"SFDP", 0x3FFFF, 0x10002},
                 {"AT45DB641E", 0x801, 0x45000}, {"W25Q32", 0x3FFF00, 0x100},
                 // From 0 over more than one block: an AT45's first block is erased in two steps.
                 {"AT45DB041E", 0, 0x1ABCD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.address));
        const auto before = randomBytes(0x400000, 5);
        const auto data = randomBytes(c.count, 6);
        setUp(before, std::string("knob flash.chip ") + c.chip + "\n");
        ASSERT_EQ(open(), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(devFlashUpdate(&handle_, c.address, data.data(), c.count), 0);
        testing::internal::GetCapturedStdout();
        auto expected = before;
        expected.resize(ArrayBytes, 0xFF);
        std::copy(data.begin(), data.end(), expected.begin() + c.address);
        EXPECT_TRUE(array() == expected);
    }
}

// The bus order of an erase on a protected chip: write enable and write status twice, then the write
// enable (0x06) the erase needs; AT45 parts without a write enable erase at once. The opcodes are those
// of the transactions started after the open, status reads left out.
TEST_F(FlashOnModel, EraseUnprotectsFirst)
{
    const struct {
        const char* chip;
        std::vector<uint32_t> opcodes;
        uint32_t erased;   // the sector that holds 0x1000
    } cases[] = {
        {"W25Q32", {0x06, 0x01, 0x06, 0x01, 0x06, 0x20}, 0x1000},
        // Its status bits take the volatile enable, which would not let the erase in.
        {"SFDP-V1", {0x50, 0x01, 0x50, 0x01, 0x06, 0x20}, 0x1000},
        {"AT45DB041E", {0x50}, 0x800},
    };
    const std::string trace = dir_ + "/trace";
    const auto before = randomBytes(0x4000, 13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        setUp(before, std::string("knob flash.chip ") + c.chip + "\nmem spiflash 00000000 0000001C\n");
        setenv("KVSIM_TRACE", trace.c_str(), 1);
        std::remove(trace.c_str());
        ASSERT_EQ(open(), 0) << output_;
        const uint32_t readStatus = context()->params.readStatusOpcode;
        const auto opened = std::filesystem::file_size(trace);   // the model writes each line at once
        uint32_t first = 0, erased = 0;
        EXPECT_EQ(devFlashEraseRange(&handle_, 0x1000, 0x800, &first, &erased), 0);
        const auto after = array();
        unsetenv("KVSIM_TRACE");
        std::ifstream in(trace);
        in.seekg(static_cast<std::streamoff>(opened));
        std::vector<uint32_t> opcodes;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("wr 00000100 ", 0) == 0) {
                const auto value = static_cast<uint32_t>(std::stoul(line.substr(12, 8), nullptr, 16));
                if ((value & 0x8000) != 0 && (value & 0xFF) != readStatus) {
                    opcodes.push_back(value & 0xFF);
                }
            }
        }
        EXPECT_EQ(opcodes, c.opcodes);
        EXPECT_EQ(erased, c.erased);
        auto expected = before;
        std::fill(expected.begin() + 0x1000, expected.begin() + 0x1000 + c.erased, 0xFF);
        expected.resize(ArrayBytes, 0xFF);
        EXPECT_TRUE(after == expected);
    }
}

TEST_F(FlashOnModel, FailuresAreReported)
{
    const auto before = randomBytes(0x20000, 7);
    const auto data = randomBytes(0x8000, 8);
    // A page that does not take, an erase that leaves half a sector: 209, never success.
    for (const char* fault : {"knob flash.program.fail 0x13\n", "knob flash.erase.partial 0x1100\n"}) {
        SCOPED_TRACE(fault);
        setUp(before, fault);
        ASSERT_EQ(open(), 0);
        testing::internal::CaptureStdout();
        const int update = devFlashUpdate(&handle_, 0x1010, data.data(), 0x8000);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(update, FlashVerifyMismatch);
        close();
    }
    setUp(before, "knob flash.program.fail 0x13\n");
    ASSERT_EQ(open(), 0);
    testing::internal::CaptureStdout();
    const int image = flashProgramImage(context(), context()->type, 0x8000, data.data(), -1, 1, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(image, FlashVerifyMismatch);
    EXPECT_NE(out.find("  Mismatch on byte 0x1300: Read 0xFF"), std::string::npos) << out;
}

TEST_F(FlashOnModel, RangesOffTheChip)
{
    const auto before = randomBytes(0x1000, 9);
    setUp(before, "");
    ASSERT_EQ(open(), 0);
    uint32_t first = 0, erased = 0;
    const uint32_t size = context()->params.chipSize;
    EXPECT_EQ(devFlashEraseRange(&handle_, size, 0x1000, &first, &erased), FlashAddressOutOfRange);
    EXPECT_EQ(devFlashEraseRange(&handle_, size - 0x1000, 0x2000, &first, &erased), FlashAddressOutOfRange);
    EXPECT_EQ(devFlashEraseRange(&handle_, 0x1000, 0xFFFFF000, &first, &erased), FlashAddressOutOfRange);
    EXPECT_EQ(devFlashUpdate(&handle_, size - 0x10, before.data(), 0x20), FlashAddressOutOfRange);
    uint32_t written = 0;
    EXPECT_EQ(flashUpdateRange(context(), context()->type, 0, size, 4, before.data(), &written), FlashAddressOutOfRange);
    auto expected = before;
    expected.resize(ArrayBytes, 0xFF);
    EXPECT_TRUE(array() == expected);
}

TEST_F(FlashOnModel, EraseRangeRounding)
{
    setUp(randomBytes(0x40000, 10), "");
    ASSERT_EQ(open(), 0);
    uint32_t first = 0, erased = 0;
    // From one byte after a sector boundary: the first sector stays; a range ending 1 byte into a sector
    // erases that sector.
    EXPECT_EQ(devFlashEraseRange(&handle_, 0x1001, 0x1000, &first, &erased), 0);
    EXPECT_EQ(first, 0x2000u);
    EXPECT_EQ(erased, 0x1000u);
    const auto after = array();
    EXPECT_NE(after[0x1FFF], 0xFF);
    EXPECT_TRUE(std::all_of(after.begin() + 0x2000, after.begin() + 0x3000, [](uint8_t b) { return b == 0xFF; }));
}

// SFDP tables of our own through the space "sfdp": a chip without usable erase units stays readable;
// range operations refuse with 245 before erasing anything, a page size out of range gives 206.
TEST_F(FlashOnModel, SfdpWithoutUsableErase)
{
    const std::string header = "knob flash.chip SFDP\nmem sfdp 00000000 50444653\nmem sfdp 00000004 FF000106\n"
                               "mem sfdp 00000008 10010600\nmem sfdp 0000000C FF000010\n";
    // Word 1: no 4 KB erase; word 2: 16 MiB; words 8-9: only a 32 KB unit; word 11 page exponent.
    const auto table = [&](const char* word11) {
        return header + "mem sfdp 00000010 FFF120E4\nmem sfdp 00000014 07FFFFFF\nmem sfdp 0000002C 0000520F\n" +
               "mem sfdp 00000038 " + word11 + "\n";
    };
    const auto before = randomBytes(0x20000, 11);
    setUp(before, table("490F8D81"));
    ASSERT_EQ(open(), 0) << output_;
    std::vector<uint8_t> buffer(0x100);
    EXPECT_EQ(devFlashRead(&handle_, 0, buffer.data(), 0x100), 0);
    uint32_t first = 0, erased = 0;
    EXPECT_EQ(devFlashEraseRange(&handle_, 0x1000, 0x1000, &first, &erased), FlashRangeNotErasable);
    EXPECT_EQ(devFlashUpdate(&handle_, 0x1000, buffer.data(), 0x100), FlashRangeNotErasable);
    auto expected = before;
    expected.resize(ArrayBytes, 0xFF);
    EXPECT_TRUE(array() == expected);
    // 8 KiB pages: erase, program and verify refuse.
    setUp(before, table("490F8DD1"));
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(devFlashEraseRange(&handle_, 0x1000, 0x1000, &first, &erased), FlashTypeUnsupported);
    EXPECT_EQ(devFlashUpdate(&handle_, 0x1000, buffer.data(), 0x100), FlashTypeUnsupported);
    EXPECT_EQ(flashVerify(context(), context()->type, 0x100, buffer.data(), -1, 1), FlashTypeUnsupported);
    EXPECT_EQ(devFlashRead(&handle_, 0, buffer.data(), 0x100), 0);
}

// A chip whose tables give a busy wait of 0 s: each read's ready wait reads the status once. A read
// that fails is made once more and the second result is returned: a chip that shows busy at one
// status read makes the first attempt fail and the second succeed, busy at two makes both fail, and a
// ready chip is read at the first attempt. (The model's busy count includes the read that shows ready.)
TEST_F(FlashOnModel, AFailedReadIsMadeOnceMore)
{
    const std::string table = "knob flash.chip SFDP\nmem sfdp 00000000 50444653\nmem sfdp 00000004 FF000106\n"
                              "mem sfdp 00000008 10010600\nmem sfdp 0000000C FF000010\n"
                              "mem sfdp 00000010 FFF120E5\nmem sfdp 00000014 07FFFFFF\nmem sfdp 0000002C D810200C\n"
                              "mem sfdp 00000034 00000000\nmem sfdp 00000038 00000080\n";
    const std::string trace = dir_ + "/trace";
    const auto image = randomBytes(0x100, 12);
    for (auto [busyReads, status, statusReads] : {std::tuple{0, 0, 1}, std::tuple{2, 0, 2},
                                                  std::tuple{3, int{FlashBusyTimeout}, 2}}) {
        SCOPED_TRACE(busyReads);
        setUp(image, table + "mem spiflash 00000001 0000000" + std::to_string(busyReads) + "\n");
        setenv("KVSIM_TRACE", trace.c_str(), 1);
        std::remove(trace.c_str());
        ASSERT_EQ(open(), 0) << output_;
        ASSERT_EQ(context()->params.pollTimeoutSeconds, 0u);
        std::vector<uint8_t> buffer(0x100);
        EXPECT_EQ(devFlashRead(&handle_, 0, buffer.data(), 0x100), status);
        close();
        unsetenv("KVSIM_TRACE");
        if (status == 0) {
            EXPECT_TRUE(buffer == image);
        }
        std::ifstream in(trace);
        int reads = 0;
        for (std::string line; std::getline(in, line);) {
            reads += line.find("00008005") != std::string::npos && line.rfind("wr ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(reads, statusReads);
    }
}

uint32_t tableWord(void* user, uint32_t address)
{
    const auto* words = static_cast<const std::vector<uint32_t>*>(user);
    return address / 4 < words->size() ? (*words)[address / 4] : 0xFFFFFFFF;
}

TEST(FlashSfdp, TimeoutInFullWidth)
{
    // Chip erase 32 x 64 s, multiplier 15: 32 x 2048 s = 65536 s, past 16 bits.
    std::vector<uint32_t> words = {0x50444653, 0xFF000106, 0x0B060600, 0xFF000010, 0xFFF120E5, 0x07FFFFFF,
                                   0, 0, 0, 0, 0, 0x0000200C, 0xFF40D810, 0x0000000F, 0x7F000081};
    FlashParameters p{};
    flashSfdpParameters(tableWord, &words, &p);
    EXPECT_EQ(p.pollTimeoutSeconds, 65536u);
    EXPECT_EQ(p.pageSize, 256);
    EXPECT_EQ(p.block64EraseOpcode, 0xD8);
    EXPECT_EQ(p.chipSize, 0x1000000u);
}

// The chip-erase time (count x unit) is rounded to the nearest second before the multiplier
// (2 x (word 10 bits 3:0) + 2) applies: units below a second must not make a wait of 0 s.
TEST(FlashSfdp, TimeoutRoundsToTheNearestSecond)
{
    const struct {
        uint32_t unit, count, multiplier, seconds;
    } cases[] = {
        {1, 2, 0, 2},    // 2 x 256 ms = 512 ms: 1 s, twice
        {1, 6, 1, 8},    // 1536 ms: 2 s, four times
        {0, 32, 0, 2},   // 32 x 16 ms = 512 ms: 1 s
        {0, 31, 0, 0},   // 496 ms: 0 s
        {2, 3, 2, 72},   // 3 x 4 s, six times
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> words = {0x50444653, 0xFF000106, 0x0B060600, 0xFF000010, 0xFFF120E5, 0x07FFFFFF,
                                       0, 0, 0, 0, 0, 0x0000200C, 0xFF40D810, c.multiplier,
                                       c.unit << 29 | (c.count - 1) << 24 | 0x81};
        FlashParameters p{};
        flashSfdpParameters(tableWord, &words, &p);
        EXPECT_EQ(p.pollTimeoutSeconds, c.seconds) << c.count << " units of kind " << c.unit;
    }
}

// A basic parameter table of revision 1.5 or later (or of a later major revision) is read with its
// newer words: status by flag register (word 14) and write enable 0x50 (word 16); 1.4 and before not.
TEST(FlashSfdp, RevisionBoundary)
{
    const struct {
        uint32_t major, minor;
        bool newer;
    } cases[] = {{1, 5, true}, {1, 4, false}, {1, 0, false}, {1, 6, true}, {2, 0, true}, {0, 9, true}};
    for (const auto& c : cases) {
        std::vector<uint32_t> words = {0x50444653, 0xFF000106, 0x10000000 | c.major << 16 | c.minor << 8, 0xFF000010,
                                       0xFFF120E5, 0x07FFFFFF, 0, 0, 0, 0, 0, 0xD810200C, 0, 0, 0x00000080,
                                       0, 0, 0x00000008, 0, 0x00000004};
        FlashParameters p{};
        flashSfdpParameters(tableWord, &words, &p);
        EXPECT_EQ(p.readStatusOpcode, c.newer ? 0x70 : 0x05) << c.major << "." << c.minor;
        EXPECT_EQ(p.writeEnableOpcode, c.newer ? 0x50 : 0x06) << c.major << "." << c.minor;
    }
}

TEST(FlashAccess, UpperHalfOfTheDataRegisterComesFromTheLastRead)
{
    // Without a plug-in, apiRead32 is not bound: selector 200 never reaches it.
    EXPECT_EQ(flashRegRead(200, FlashRegData), 0xFFFFFFFFu);
    FlashCommandWords w = flashComposeCommand(6, 0x1FF, 1, 1, 7, 9, 12);
    EXPECT_EQ(w.command, 0xC4FF);
    EXPECT_EQ(w.format, 0x413);
    w = flashComposeCommand(3, 0x03, 0, 0, 3, 0, 4);
    EXPECT_EQ(w.command, 0);
}

}  // namespace
