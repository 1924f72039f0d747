// The model's eFuse controller: the fuse array and its factory contents, the mailbox's read and burn
// operations with their status, busy and fault knobs, the shadow registers, the mailbox-disabled bit
// and the programming power ramp that a burn needs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kvsim/efuse.h"
#include "kvsim/model.h"

namespace {

using kvsim::Chip;

constexpr uint32_t GlobalStatus = 0x20;
constexpr uint32_t Address = 0x3340;
constexpr uint32_t ReadRequest = 0x3344;
constexpr uint32_t BurnRequest = 0x3348;
constexpr uint32_t Status = 0x3350;
constexpr uint32_t ReadData = 0x3354;
constexpr uint32_t Power = 0x3360;
constexpr uint32_t Shadow = 0x9000;

constexpr uint32_t PowerDown = 0x01000000;
constexpr uint32_t Enable = 0x1;
constexpr uint32_t RampUp[] = {0, 1, 3, 2, 6, 14, 10, 26, 30, 22, 18};
constexpr useconds_t PowerSettleUs = 110;

uint32_t powerWord(uint32_t level, bool enable = true, bool down = false)
{
    return (down ? PowerDown : 0) | level << 16 | (enable ? Enable : 0);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test runs on the process-wide chip with a trace of its own (and a state file when it asks).
class EfuseModel : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/model_efuse_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        state_ = dir_ + "/state";
        trace_ = dir_ + "/trace";
        unsetenv("KVSIM_STATE");
        setenv("KVSIM_TRACE", trace_.c_str(), 1);
    }
    void TearDown() override
    {
        kvsim::release();
        kvsim::setModelClock(nullptr);
        unsetenv("KVSIM_STATE");
        unsetenv("KVSIM_TRACE");
        std::filesystem::remove_all(dir_);
    }

    Chip& chip() { return kvsim::model(); }

    // The eFuse unit's events and every violation, in order (bus accesses left out).
    std::vector<std::string> events()
    {
        kvsim::release();
        std::vector<std::string> result;
        std::istringstream in(readFile(trace_));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("ev efuse ", 0) == 0 || line.rfind("VIOLATION", 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }
    std::vector<std::string> violations()
    {
        std::vector<std::string> result;
        for (const std::string& line : events()) {
            if (line.rfind("VIOLATION", 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

    // A write of the programming power as the library makes it: followed by the 100 us the power
    // needs at a level.
    void setPower(uint32_t value)
    {
        chip().write32(Power, value);
        usleep(PowerSettleUs);
    }

    // The library's way up: power-down cleared at level 0, control enabled, then every level.
    void rampUp()
    {
        setPower(powerWord(0, false));
        setPower(powerWord(0));
        for (uint32_t level : RampUp) {
            setPower(powerWord(level));
        }
    }
    void rampDown()
    {
        for (auto it = std::rbegin(RampUp); it != std::rend(RampUp); ++it) {
            setPower(powerWord(*it));
        }
        setPower(powerWord(0, true, true));
    }

    // One mailbox operation as the library drives it; returns the status seen after the request.
    uint32_t request(uint32_t reg, uint32_t address)
    {
        chip().write32(Address, address);
        chip().write32(reg, 1);
        uint32_t status = chip().read32(Status);
        chip().write32(reg, 0);
        return status;
    }
    uint32_t burn(uint32_t address) { return request(BurnRequest, address); }
    uint32_t fuse(uint32_t dword) { return chip().spaceRead(kvsim::FuseSpace, dword); }

    std::string dir_;
    std::string state_;
    std::string trace_;
};

// ---- the array and its factory contents ----

TEST_F(EfuseModel, FactoryFusesHoldTheChipIdentityAndMacAddress)
{
    EXPECT_EQ(fuse(31), 0x0002C601u);   // chip id 0xC601, revision 2
    EXPECT_EQ(fuse(32), 0x4B6A1D02u);   // MAC address bytes 128-131
    EXPECT_EQ(fuse(33) & 0xFFFF, 0x9037u);
    EXPECT_EQ(fuse(0), 0u);              // unprogrammed fuses are blank
    EXPECT_EQ(fuse(100), 0u);
    // Distinct words, so that a reader mixing up dwords shows it.
    std::vector<uint32_t> seen;
    for (uint32_t d = 0; d < kvsim::FuseDwords; ++d) {
        if (fuse(d) != 0) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), fuse(d)), 0) << "dword " << d;
            seen.push_back(fuse(d));
        }
    }
    EXPECT_GE(seen.size(), 10u);
    EXPECT_EQ(chip().peek(Power), PowerDown);   // programming power off, level 0
}

TEST_F(EfuseModel, ShadowRegistersMirrorEveryDwordAndIgnoreWrites)
{
    for (uint32_t d = 0; d < kvsim::FuseDwords; ++d) {
        chip().spaceWrite(kvsim::FuseSpace, d, 0x5A000000 | d);
    }
    for (uint32_t d = 0; d < kvsim::FuseDwords; ++d) {
        ASSERT_EQ(chip().read32(Shadow + 4 * d), 0x5A000000 | d) << d;
    }
    chip().write32(Shadow + 4 * 7, 0xFFFFFFFF);
    EXPECT_EQ(fuse(7), 0x5A000007u);
    EXPECT_EQ(chip().read32(Shadow + 4 * 7), 0x5A000007u);
    EXPECT_EQ(chip().read32(Shadow + 4 * 192), 0u);   // past the array: plain storage
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(EfuseModel, FusesAndPowerOutliveTheProcess)
{
    setenv("KVSIM_STATE", state_.c_str(), 1);
    rampUp();
    EXPECT_EQ(burn(0x0528), 0x05280100u);   // dword 40 bit 5
    kvsim::release();
    std::string state = readFile(state_);
    EXPECT_NE(state.find("mem fuse 00000028 00000020\n"), std::string::npos) << state;
    EXPECT_NE(state.find("mem fuse 0000001F 0002C601\n"), std::string::npos) << state;
    EXPECT_EQ(chip().peek(Power), powerWord(18));
    EXPECT_EQ(burn(0x0628), 0x06280100u);   // still fully powered in the next process
    EXPECT_EQ(fuse(40), 0x60u);
    EXPECT_EQ(violations(), std::vector<std::string>{});
}

// ---- reading ----

TEST_F(EfuseModel, ReadEchoesTheAddressAndLatchesTheDword)
{
    EXPECT_EQ(request(ReadRequest, 31), 0x001F0001u);
    EXPECT_EQ(chip().read32(ReadData), 0x0002C601u);
    EXPECT_EQ(chip().read32(Status), 0x001F0001u);   // done stays until the next operation finishes
    EXPECT_EQ(request(ReadRequest, 191), 0x00BF0001u);
    EXPECT_EQ(chip().read32(ReadData), 0x8C442D3Bu);
    chip().write32(ReadData, 0);   // read-only
    chip().write32(Status, 0);
    EXPECT_EQ(chip().read32(ReadData), 0x8C442D3Bu);
    EXPECT_EQ(chip().read32(Status), 0x00BF0001u);
    EXPECT_EQ(events(), (std::vector<std::string>{"ev efuse read dword 31 = 0002C601",
                                                  "ev efuse read dword 191 = 8C442D3B"}));
}

TEST_F(EfuseModel, ReadPastTheArrayIsAViolationAndReadsZero)
{
    request(ReadRequest, 31);
    EXPECT_EQ(request(ReadRequest, 0xC0), 0x00C00001u);   // done, with nothing behind it
    EXPECT_EQ(chip().read32(ReadData), 0u);
    std::vector<std::string> expected = {"ev efuse read dword 31 = 0002C601",
                                         "VIOLATION efuse read of dword 192 outside the 192 dwords of the array"};
    EXPECT_EQ(events(), expected);
}

TEST_F(EfuseModel, AddressKeepsItsThirteenBitsAndRequestsTheirBitZero)
{
    chip().write32(Address, 0xFFFFFFFF);
    EXPECT_EQ(chip().read32(Address), 0x1FFFu);
    chip().write32(ReadRequest, 0xFFFFFFFE);   // bit 0 clear: no request
    EXPECT_EQ(chip().read32(ReadRequest), 0u);
    chip().write32(Address, 0x0105);   // a read takes the dword from bits 7:0
    chip().write32(ReadRequest, 0xFFFFFFFF);
    EXPECT_EQ(chip().read32(ReadRequest), 1u);
    EXPECT_EQ(chip().read32(Status), 0x01050001u);
    EXPECT_EQ(events(), std::vector<std::string>{"ev efuse read dword 5 = 00000000"});
}

// ---- burning ----

TEST_F(EfuseModel, BurnSetsOneBitAndNeverClearsAny)
{
    rampUp();
    chip().spaceWrite(kvsim::FuseSpace, 5, 0x00F0000F);
    struct {
        uint32_t address;
        uint32_t after;
    } const burns[] = {
        {0x0005, 0x00F0000F},   // already burned: stays
        {0x1F05, 0x80F0000F},
        {0x0405, 0x80F0001F},
        {0x1F05, 0x80F0001F},
        {0x01BE, 0x04D5839E},   // dword 190 bit 1: already burned at the factory
        {0x00BE, 0x04D5839F},   // dword 190 bit 0
    };
    for (const auto& b : burns) {
        SCOPED_TRACE(b.address);
        EXPECT_EQ(burn(b.address), b.address << 16 | 0x100);
        EXPECT_EQ(fuse(b.address & 0xFF), b.after);
    }
    EXPECT_EQ(fuse(4), 0u);
    EXPECT_EQ(fuse(6), 0u);
    std::vector<std::string> expected = {
        "ev efuse burn 0005 (dword 5 bit 0) = 00F0000F", "ev efuse burn 1F05 (dword 5 bit 31) = 80F0000F",
        "ev efuse burn 0405 (dword 5 bit 4) = 80F0001F", "ev efuse burn 1F05 (dword 5 bit 31) = 80F0001F",
        "ev efuse burn 01BE (dword 190 bit 1) = 04D5839E", "ev efuse burn 00BE (dword 190 bit 0) = 04D5839F",
    };
    std::vector<std::string> burned;
    for (const std::string& line : events()) {
        if (line.find("vddq") == std::string::npos) {
            burned.push_back(line);
        }
    }
    EXPECT_EQ(burned, expected);
}

TEST_F(EfuseModel, BurnPastTheArrayIsAViolationAndBurnsNothing)
{
    rampUp();
    const auto before = chip().spaces();
    EXPECT_EQ(burn(0x01C0), 0x01C00100u);
    EXPECT_EQ(burn(0x1FFF), 0x1FFF0100u);
    EXPECT_EQ(chip().spaces(), before);
    EXPECT_EQ(violations(), (std::vector<std::string>{
                                "VIOLATION efuse burn 01C0 (dword 192 bit 1) outside the 192 dwords of the array",
                                "VIOLATION efuse burn 1FFF (dword 255 bit 31) outside the 192 dwords of the array",
                            }));
}

// Power states that are not "fully up as the ramp leaves it": set up, then a burn of dword 7 bit 0.
struct UnpoweredCase {
    const char* name;
    std::vector<uint32_t> writes;   // of the power register, after the factory state
    uint32_t power;                 // what the register then holds
    size_t rampViolations;          // of the writes themselves
};

void PrintTo(const UnpoweredCase& c, std::ostream* out)
{
    *out << c.name;
}

class EfuseUnpowered : public EfuseModel, public testing::WithParamInterface<UnpoweredCase> {};

TEST_P(EfuseUnpowered, BurnIsAViolationAndChangesNothing)
{
    const UnpoweredCase& c = GetParam();
    for (uint32_t value : c.writes) {
        setPower(value);
    }
    ASSERT_EQ(chip().peek(Power), c.power);
    const uint32_t before = fuse(7);
    EXPECT_EQ(burn(0x0007), 0x00070100u);   // the mailbox finishes the operation ...
    EXPECT_EQ(fuse(7), before);              // ... but no bit is burned
    std::vector<std::string> seen = violations();
    ASSERT_EQ(seen.size(), c.rampViolations + 1);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "VIOLATION efuse burn 0007 (dword 7 bit 0) without full programming power (0x3360 = 0x%08X)",
                  c.power);
    EXPECT_EQ(seen.back(), expected);
}

std::vector<uint32_t> rampTo(uint32_t last, bool enable = true)
{
    std::vector<uint32_t> writes = {powerWord(0, false)};
    for (uint32_t level : RampUp) {
        writes.push_back(powerWord(level, enable));
        if (level == last) {
            break;
        }
    }
    return writes;
}

std::vector<uint32_t> plus(std::vector<uint32_t> writes, std::initializer_list<uint32_t> more)
{
    writes.insert(writes.end(), more);
    return writes;
}

INSTANTIATE_TEST_SUITE_P(
    States, EfuseUnpowered,
    testing::Values(UnpoweredCase{"Factory", {}, PowerDown, 0},
                    UnpoweredCase{"OnAtLevelZero", {powerWord(0)}, powerWord(0), 0},
                    UnpoweredCase{"HalfWayUp", rampTo(10), powerWord(10), 0},
                    UnpoweredCase{"OneStepShort", rampTo(22), powerWord(22), 0},
                    UnpoweredCase{"ControlDisabled", rampTo(18, false), powerWord(18, false), 0},
                    UnpoweredCase{"PoweredDownAtTheTop", plus(rampTo(18), {powerWord(18, true, true)}),
                                  powerWord(18, true, true), 1},
                    // Level 18 reached by a jump counts as no ramp, even if the last steps were in order.
                    UnpoweredCase{"JumpedToTheTop", {powerWord(0), powerWord(22), powerWord(18)}, powerWord(18), 1},
                    UnpoweredCase{"JumpedBackAndForth", plus(rampTo(18), {powerWord(26), powerWord(30),
                                                                          powerWord(22), powerWord(18)}),
                                  powerWord(18), 1}),
    [](const testing::TestParamInfo<UnpoweredCase>& p) { return std::string(p.param.name); });

TEST_F(EfuseModel, StuckBitReportsDoneButNeverBurns)
{
    chip().setKnob("efuse.stuck", "0x1F05");
    rampUp();
    EXPECT_EQ(burn(0x1F05), 0x1F050100u);
    EXPECT_EQ(burn(0x1E05), 0x1E050100u);   // its neighbour burns
    EXPECT_EQ(burn(0x1F06), 0x1F060100u);   // and so does the same bit of the next dword
    EXPECT_EQ(fuse(5), 0x40000000u);
    EXPECT_EQ(fuse(6), 0x80000000u);
    std::vector<std::string> seen = events();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "ev efuse burn 1F05 (dword 5 bit 31) stuck = 00000000"),
              seen.end());
    EXPECT_EQ(violations(), std::vector<std::string>{});
}

// ---- busy, never done, abandoned ----

struct BusyCase {
    const char* name;
    uint32_t reg;
    const char* knob;
    uint32_t address;
    uint32_t done;
};

void PrintTo(const BusyCase& c, std::ostream* out)
{
    *out << c.name;
}

class EfuseBusy : public EfuseModel, public testing::WithParamInterface<BusyCase> {
protected:
    void SetUp() override
    {
        EfuseModel::SetUp();
        rampUp();
    }
};

TEST_P(EfuseBusy, DoneShowsAfterTheOwedStatusReads)
{
    const BusyCase& c = GetParam();
    chip().setKnob(c.knob, "3");
    chip().write32(Address, c.address);
    chip().write32(c.reg, 1);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(chip().read32(Status));
    }
    const uint32_t done = c.address << 16 | c.done;
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 0, done, done}));
    chip().write32(c.reg, 0);
    EXPECT_EQ(fuse(9), c.reg == BurnRequest ? 0x4u : 0u);
    EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_P(EfuseBusy, ForeverNeverFinishesAndClearingTheRequestAbandonsIt)
{
    const BusyCase& c = GetParam();
    const uint32_t before = request(c.reg, 0x0208);   // a finished operation first
    EXPECT_EQ(before, 0x02080000u | c.done);
    chip().setKnob(c.knob, "forever");
    chip().write32(Address, c.address);
    chip().write32(c.reg, 1);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(chip().read32(Status), before);   // the status still shows the one before
    }
    chip().write32(Address, 0x1F09);   // dropped while pending
    EXPECT_EQ(chip().read32(Address), c.address);
    chip().write32(c.reg, 0);
    chip().setKnob(c.knob, "");
    EXPECT_EQ(chip().read32(Status), before);   // abandoned: never done
    EXPECT_EQ(fuse(9), 0u);
    chip().write32(Address, 0x1F09);            // taken again
    EXPECT_EQ(chip().read32(Address), 0x1F09u);

    std::vector<std::string> seen = events();
    std::string abandoned = std::string("ev efuse ") + (c.reg == BurnRequest ? "burn" : "read") + " 0209 abandoned";
    EXPECT_NE(std::find(seen.begin(), seen.end(), abandoned), seen.end());
    EXPECT_EQ(violations(),
              std::vector<std::string>{"VIOLATION efuse address 0x00001F09 written while an operation is pending"});
}

INSTANTIATE_TEST_SUITE_P(Requests, EfuseBusy,
                         testing::Values(BusyCase{"Read", ReadRequest, "efuse.read.busy", 0x0209, 0x001},
                                         BusyCase{"Burn", BurnRequest, "efuse.burn.busy", 0x0209, 0x100}),
                         [](const testing::TestParamInfo<BusyCase>& p) { return std::string(p.param.name); });

TEST_F(EfuseModel, AbandonedBurnBurnsNothing)
{
    chip().setKnob("efuse.burn.busy", "2");
    rampUp();
    chip().write32(Address, 0x0309);
    chip().write32(BurnRequest, 1);
    chip().read32(Status);         // one of the two owed reads
    chip().write32(BurnRequest, 0);
    chip().read32(Status);
    chip().read32(Status);
    EXPECT_EQ(fuse(9), 0u);
    EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(EfuseModel, ReadDataTakenWhileAReadIsPendingIsAViolation)
{
    chip().setKnob("efuse.read.busy", "1");
    chip().write32(Address, 31);
    chip().write32(ReadRequest, 1);
    chip().read32(ReadData);
    chip().read32(Status);
    EXPECT_EQ(chip().read32(ReadData), 0x0002C601u);
    EXPECT_EQ(violations(),
              std::vector<std::string>{"VIOLATION efuse read-data register read while a read is pending"});
}

TEST_F(EfuseModel, ARequestWhileTheOtherIsSetIsAViolationAndNotCarriedOut)
{
    rampUp();
    chip().write32(Address, 0x0001);
    chip().write32(BurnRequest, 1);   // burns dword 1 bit 0; the request bit stays set
    chip().write32(Address, 0x0002);
    chip().write32(ReadRequest, 1);   // refused
    EXPECT_EQ(chip().read32(Status), 0x00010100u);   // still the burn's
    chip().write32(ReadRequest, 0);
    chip().write32(BurnRequest, 0);

    chip().write32(ReadRequest, 1);   // reads dword 2
    chip().write32(Address, 0x0102);
    chip().write32(BurnRequest, 1);   // refused: dword 2 bit 1 stays blank
    EXPECT_EQ(chip().read32(Status), 0x00020001u);   // still the read's
    EXPECT_EQ(fuse(1), 1u);
    EXPECT_EQ(fuse(2), 0u);
    EXPECT_EQ(violations(), (std::vector<std::string>{"VIOLATION efuse read request while the burn request is set",
                                                      "VIOLATION efuse burn request while the read request is set"}));
}

// ---- the mailbox-disabled bit ----

TEST_F(EfuseModel, MailboxDisabledKnobShowsInBit7AndStopsTheMailbox)
{
    chip().write32(GlobalStatus, 0xFFFFFFFF);   // bit 7 is status, not storage
    EXPECT_EQ(chip().read32(GlobalStatus), 0xFFFFFF7Fu);
    chip().setKnob("efuse.mailbox", "disabled");
    EXPECT_EQ(chip().read32(GlobalStatus), 0xFFFFFFFFu);
    chip().write32(GlobalStatus, 0);
    EXPECT_EQ(chip().read32(GlobalStatus), 0x80u);
    rampUp();
    EXPECT_EQ(request(ReadRequest, 31), 0u);
    EXPECT_EQ(burn(0x0003), 0u);
    EXPECT_EQ(fuse(3), 0u);
    EXPECT_EQ(chip().read32(Shadow + 4 * 31), 0x0002C601u);   // the shadow registers still answer
    chip().setKnob("efuse.mailbox", "enabled");
    EXPECT_EQ(chip().read32(GlobalStatus), 0u);
    EXPECT_EQ(violations(), (std::vector<std::string>{"VIOLATION efuse read request while the mailbox is disabled",
                                                      "VIOLATION efuse burn request while the mailbox is disabled"}));
}

// ---- the programming power ramp ----

TEST_F(EfuseModel, EveryPowerWriteIsTracedAndTheLibraryRampIsInOrder)
{
    setPower(0xFFFFFFFF & ~PowerDown & ~0x001F0000u);   // only bits 24, 20:16 and 0 are kept
    EXPECT_EQ(chip().peek(Power), powerWord(0));
    rampUp();
    rampDown();
    EXPECT_EQ(chip().peek(Power), powerWord(0, true, true));
    std::vector<std::string> seen = events();
    ASSERT_EQ(seen.size(), 1u + 2 + 11 + 11 + 1);
    EXPECT_EQ(seen[0], "ev efuse vddq level 0 enable 1 power-down 0");
    EXPECT_EQ(seen[1], "ev efuse vddq level 0 enable 0 power-down 0");
    EXPECT_EQ(seen[13], "ev efuse vddq level 18 enable 1 power-down 0");
    EXPECT_EQ(seen[17], "ev efuse vddq level 26 enable 1 power-down 0");
    EXPECT_EQ(seen.back(), "ev efuse vddq level 0 enable 1 power-down 1");
}

struct RampCase {
    const char* name;
    std::vector<uint32_t> writes;   // after the factory state (powered down at level 0)
    std::vector<std::string> violations;
};

void PrintTo(const RampCase& c, std::ostream* out)
{
    *out << c.name;
}

class EfuseRamp : public EfuseModel, public testing::WithParamInterface<RampCase> {};

TEST_P(EfuseRamp, StepsOutOfOrderAreViolations)
{
    for (uint32_t value : GetParam().writes) {
        setPower(value);
    }
    EXPECT_EQ(violations(), GetParam().violations);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EfuseRamp,
    testing::Values(
        RampCase{"SameLevelAgainIsNoStep", {powerWord(0), powerWord(0), powerWord(1), powerWord(1)}, {}},
        RampCase{"UpAndDownAgainMidWay", {powerWord(0), powerWord(1), powerWord(3), powerWord(1), powerWord(0)}, {}},
        RampCase{"SkippingALevel", {powerWord(0), powerWord(1), powerWord(2)},
                 {"VIOLATION efuse vddq level 1 -> 2 leaves the ramp order"}},
        RampCase{"OneBitButNotTheNextEntry", {powerWord(0), powerWord(2)},
                 {"VIOLATION efuse vddq level 0 -> 2 leaves the ramp order"}},
        RampCase{"StraightToTheTop", {powerWord(0), powerWord(18)},
                 {"VIOLATION efuse vddq level 0 -> 18 leaves the ramp order"}},
        RampCase{"StraightDown", {powerWord(0), powerWord(1), powerWord(0, true, true), powerWord(1, true, true),
                                  powerWord(0, true, true)},
                 {"VIOLATION efuse vddq switched off at level 1"}},
        RampCase{"OnAboveLevelZero", {powerWord(1, true, true), powerWord(1)},
                 {"VIOLATION efuse vddq switched on at level 1"}},
        RampCase{"LevelOffTheTable", {powerWord(0), powerWord(5), powerWord(0)},
                 {"VIOLATION efuse vddq level 0 -> 5 leaves the ramp order",
                  "VIOLATION efuse vddq level 5 -> 0 leaves the ramp order"}}),
    [](const testing::TestParamInfo<RampCase>& p) { return std::string(p.param.name); });

// The power needs 100 us at a level. What counts is the chip's time since the last level change, so
// the test steps the model's clock instead of racing it.
uint64_t clockNow = 0;
uint64_t steppedClock()
{
    return clockNow;
}

TEST_F(EfuseModel, LevelChangeOrBurnTooSoonAfterALevelChangeIsAViolation)
{
    rampUp();
    timespec real = {};
    clock_gettime(CLOCK_MONOTONIC, &real);
    clockNow = static_cast<uint64_t>(real.tv_sec + 1) * 1000000u;   // later than every real stamp
    kvsim::setModelClock(steppedClock);
    const auto stampNow = [&] {   // the last level change, as the chip keeps it
        chip().spaceWrite("vddq", 4, static_cast<uint32_t>(clockNow));
        chip().spaceWrite("vddq", 8, static_cast<uint32_t>(clockNow >> 32));
    };
    stampNow();
    clockNow += 99;
    chip().write32(Power, powerWord(22));
    clockNow += 100;   // the way back to 18 in time: no violation
    chip().write32(Power, powerWord(18));
    chip().write32(Address, 0x0105);
    stampNow();
    clockNow += 40;
    chip().write32(BurnRequest, 1);
    chip().read32(Status);
    chip().write32(BurnRequest, 0);
    kvsim::setModelClock(nullptr);
    EXPECT_EQ(fuse(5), 2u) << "carried out all the same";
    EXPECT_EQ(violations(), (std::vector<std::string>{
                                "VIOLATION efuse vddq level 18 -> 22 only 99 us after the last level change (it needs 100 us)",
                                "VIOLATION efuse burn 0105 requested only 40 us after the last vddq level change (it needs 100 us)"}));
}

TEST_F(EfuseModel, PausedRampAndBurnAreQuiet)
{
    rampUp();
    EXPECT_EQ(burn(0x0105), 0x01050100u);
    chip().write32(Power, powerWord(18));   // the same level again is no change
    rampDown();
    EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(EfuseModel, SpoiledRampRecoversFromLevelZero)
{
    setPower(powerWord(0));
    setPower(powerWord(18));   // a jump
    setPower(powerWord(22));
    for (auto it = std::rbegin(RampUp) + 1; it != std::rend(RampUp); ++it) {   // back down in order
        setPower(powerWord(*it));
    }
    for (uint32_t level : RampUp) {
        setPower(powerWord(level));
    }
    EXPECT_EQ(burn(0x0100), 0x01000100u);
    EXPECT_EQ(fuse(0), 2u);
    EXPECT_EQ(violations(), std::vector<std::string>{"VIOLATION efuse vddq level 0 -> 18 leaves the ramp order"});
}

}  // namespace
