// The hardware semaphores: taken by a read, freed by a write, held by another owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

using Semaphores = UnitOnChip;

// Semaphore n is the register at 0x3A0 + 4 * n. A read returns 1 and takes it when it is free, and
// returns 0 when it is already held. The held flag lives as word n of the "sem" space.
TEST_F(Semaphores, AReadTakesAFreeOneAndWritingOneFreesIt)
{
    for (uint32_t n : {0u, 1u, 15u}) {
        SCOPED_TRACE(n);
        const uint32_t address = 0x3A0 + 4 * n;
        EXPECT_EQ(chip().read32(address), 1u);
        EXPECT_EQ(chip().read32(address), 0u);
        EXPECT_EQ(chip().spaceRead("sem", n), 1u);
        // Only bit 0 of a write releases, and 0xFFFFFFFE has it clear, so the semaphore stays held
        // and the next read still gives 0.
        chip().write32(address, 0xFFFFFFFE);   // bit 0 clear: nothing
        EXPECT_EQ(chip().read32(address), 0u);
        chip().write32(address, 1);
        EXPECT_EQ(chip().spaceRead("sem", n), 0u);
    }
    // 0x3A8 is semaphore 2, which the loop over 0, 1 and 15 skipped, so this read finds it free
    // and takes it.
    EXPECT_EQ(chip().read32(0x3A8), 1u);   // the others were never touched
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev sem 0 taken", "ev sem 0 released", "ev sem 1 taken",
                                                   "ev sem 1 released", "ev sem 15 taken", "ev sem 15 released",
                                                   "ev sem 2 taken"}));
}

// A count in "sem.N.held" makes that many reads see the semaphore held, then the knob is removed:
// reads 1-3 give 0, read 4 takes it, and read 5 finds it held by this side. "forever" keeps every
// read at 0.
TEST_F(Semaphores, AnotherOwnerHoldsOneForeverOrForSomeReads)
{
    chip().setKnob("sem.0.held", "forever");
    chip().setKnob("sem.1.held", "3");
    std::vector<uint32_t> zero;
    std::vector<uint32_t> one;
    for (int i = 0; i < 5; ++i) {
        zero.push_back(chip().read32(0x3A0));
        one.push_back(chip().read32(0x3A4));
    }
    EXPECT_EQ(zero, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(one, (std::vector<uint32_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(chip().knob("sem.0.held"), "forever");
    EXPECT_FALSE(chip().hasKnob("sem.1.held"));
    // Writing 1 releases it even from the other owner, and drops the knob along with it.
    chip().write32(0x3A0, 1);   // released by hand
    EXPECT_FALSE(chip().hasKnob("sem.0.held"));
    EXPECT_EQ(chip().read32(0x3A0), 1u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev sem 1 released by its other owner", "ev sem 1 taken",
                                                   "ev sem 0 released (it was held by its other owner)",
                                                   "ev sem 0 taken"}));
}

TEST_F(Semaphores, ReleasingOneNobodyHoldsIsAViolation)
{
    // 0x3AC is semaphore 3, which was never taken: the release is flagged, and the semaphore stays
    // free for the read that follows.
    chip().write32(0x3AC, 1);
    EXPECT_EQ(chip().read32(0x3AC), 1u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"VIOLATION sem 3 released while not held", "ev sem 3 taken"}));
}

TEST_F(Semaphores, ATakenOneStaysTakenAcrossProcesses)
{
    // The release saves the held flag into the state file, so the chip loaded again finds
    // semaphore 1 already held.
    useState();
    EXPECT_EQ(chip().read32(0x3A4), 1u);
    kvsim::release();
    EXPECT_EQ(chip().read32(0x3A4), 0u);
}

}  // namespace
