// The process-wide chip: its trace and the state file shared between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kvsim/flash.h"
#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// Runs body on the process-wide chip in a forked child (nothing loaded in the parent), which then ends
// by SIGKILL, as a tool killed mid-run: only what went through the journal outlives it.
void runKilledChild(const std::function<void(Chip&)>& body)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body(kvsim::model());
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(ProcessModel, TraceLineFormats)
{
    useTrace();
    Chip& chip = kvsim::model();
    chip.poke(0x10, 0xABCDEF01);   // neither peek nor poke is traced
    chip.peek(0x10);
    chip.write32(PlainAddress, 0xdeadbeef);
    chip.read32(0x10);
    chip.configRead(0x8);
    chip.configWrite(0xA8, 0x000000E0, 0x20);
    chip.configRead(0x2);
    chip.configWrite(0x1000, 0xFFFFFFFF, 1);
    chip.event("sem", "taken by %s", "driver");
    chip.violation("mdio", "start while busy");
    chip.trace("raw %d", 5);
    chip.setKnob("x", "1");   // not traced
    kvsim::release();
    kvsim::model().read32(0xFFFFFFFF);   // the trace is reopened for appending
    kvsim::release();
    Chip standalone;   // with the trace closed, nothing is written
    standalone.read32(0);

    const std::vector<std::string> expected = {
        "wr 00FFFFF0 DEADBEEF",
        "rd 00000010 ABCDEF01",
        "cfg.rd 008 02000002",
        "cfg.wr 0A8 000000E0 00000020",
        "VIOLATION cfg read at offset 0x2 (dword reads need a 4-aligned offset below 0x1000)",
        "VIOLATION cfg write at offset 0x1000 (dword writes need a 4-aligned offset below 0x1000)",
        "ev sem taken by driver",
        "VIOLATION mdio start while busy",
        "raw 5",
        "rd FFFFFFFF 00000000",
    };
    EXPECT_EQ(lines(readFile(trace_)), expected);
}

TEST_F(ProcessModel, LongTraceLinesAreWrittenWhole)
{
    useTrace();
    std::string text(1000, 'x');
    kvsim::model().event("u", "%s", text.c_str());
    kvsim::release();
    EXPECT_EQ(readFile(trace_), "ev u " + text + "\n");
}

TEST_F(ProcessModel, WithoutStateEachLoadStartsFromTheFactory)
{
    kvsim::model().poke(0x3A0, 1);
    kvsim::release();
    EXPECT_EQ(kvsim::model().peek(0x3A0), 0u);
    EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(ProcessModel, WithoutStateTheFlashIsErasedAgainOnceLetGo)
{
    // The array is then the process's own: what was programmed into it is gone once it is let go, each
    // time, and nothing is written beside the state's name.
    for (int round = 0; round < 2; ++round) {
        uint8_t* array = kvsim::flashArray();
        EXPECT_EQ(array[0], 0xFF) << round;
        EXPECT_EQ(array[kvsim::FlashArrayBytes - 1], 0xFF) << round;
        array[0] = 0x5A;
        array[kvsim::FlashArrayBytes - 1] = 0x00;
        kvsim::flashArrayRelease();
    }
    EXPECT_FALSE(std::filesystem::exists(state_ + ".flash"));
}

TEST_F(ProcessModel, StateIsSavedOnReleaseAndLoadedAgain)
{
    useState();
    EXPECT_EQ(kvsim::model().toText(), Chip().toText());   // missing file: factory
    Chip& chip = kvsim::model();
    chip.poke(0x3A0, 0x55);
    chip.setKnob("fail.x", "1 2");
    std::string expected = chip.toText();
    kvsim::release();
    EXPECT_EQ(readFile(state_), expected);

    EXPECT_EQ(kvsim::model().peek(0x3A0), 0x55u);
    EXPECT_EQ(kvsim::model().knob("fail.x"), "1 2");
    kvsim::model().poke(0x3A0, 0);   // a shorter state must not leave the old tail behind
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText() + "knob fail.x 1 2\n");
}

TEST_F(ProcessModel, EmptyFileIsTheFactoryState)
{
    useState();
    writeFile(state_, "");
    EXPECT_EQ(kvsim::model().toText(), Chip().toText());
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
}

TEST_F(ProcessModel, LockIsHeldFromLoadUntilRelease)
{
    useState();
    kvsim::model();
    EXPECT_FALSE(lockFree());
    kvsim::release();
    EXPECT_TRUE(lockFree());
}

TEST_F(ProcessModel, ForkedChildNeitherSavesNorUnlocks)
{
    useState();
    writeFile(state_, "kvsim-state 1\nreg 4 4\n");
    kvsim::model().poke(0x8, 8);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kvsim::release();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(lockFree());
    EXPECT_EQ(readFile(state_), "kvsim-state 1\nreg 4 4\n");
    kvsim::release();
    EXPECT_EQ(readFile(state_), "kvsim-state 1\nreg 00000004 00000004\nreg 00000008 00000008\n");
}

TEST_F(ProcessModel, ResetToFactoryReplacesEvenACorruptState)
{
    useState();
    writeFile(state_, "garbage\n");
    EXPECT_TRUE(kvsim::resetToFactory());
    EXPECT_FALSE(lockFree());
    EXPECT_EQ(readFile(state_), Chip().toText());   // written at once
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());

    kvsim::model().poke(0x3A0, 1);   // and when loaded already
    EXPECT_TRUE(kvsim::resetToFactory());
    EXPECT_EQ(kvsim::model().peek(0x3A0), 0u);
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
}

TEST_F(ProcessModel, ReleaseWithNothingLoadedIsHarmless)
{
    useState();
    kvsim::release();
    kvsim::release();
    EXPECT_FALSE(std::filesystem::exists(state_));
}

using ProcessModelDeathTest = ProcessModel;

TEST_F(ProcessModelDeathTest, CorruptStateEndsTheProcessAndStaysAsItWas)
{
    useState();
    const std::string corrupt = "kvsim-state 1\nreg 1 2\nbogus\n";
    writeFile(state_, corrupt);
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3),
                "^kvsim: bad state file " + state_ + ", line 3: unknown line kind \"bogus\"\n$");
    EXPECT_EQ(readFile(state_), corrupt);
    EXPECT_TRUE(lockFree());
}

TEST_F(ProcessModelDeathTest, UnopenableFilesEndTheProcess)
{
    setenv("KVSIM_STATE", (dir_ + "/missing/state").c_str(), 1);
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3),
                "^kvsim: cannot open state journal .*/missing/state.journal: ");
    useState();
    setenv("KVSIM_TRACE", (dir_ + "/missing/trace").c_str(), 1);
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3), "^kvsim: cannot open trace file .*/missing/trace: ");
}

// ---- the state journal: what a killed process leaves behind ----

TEST(StateJournal, WholeLinesApplyInOrderAndAnyOtherLineChangesNothing)
{
    Chip chip;
    std::string error;
    // The last value of a word wins; a last line without its newline was cut short and is left out.
    ASSERT_TRUE(chip.applyJournal("reg 3360 00120001\nmem fuse 28 1\nmem fuse 00000028 21\nreg 3360 0\nmem fuse 5 F", &error))
        << error;
    EXPECT_EQ(chip.peek(0x3360), 0u);
    EXPECT_EQ(chip.spaceRead("fuse", 0x28), 0x21u);
    EXPECT_EQ(chip.spaceRead("fuse", 5), 0u);
    EXPECT_TRUE(chip.applyJournal("", &error));

    const std::string before = chip.toText();
    for (const char* bad : {"reg 3360 1\nreg 3360\n", "reg 3360 1\nmem fu.se 1 1\n", "reg 3360 1\nknob x 1\n",
                            "reg 3360 1\nreg 1 2 3\n", "reg 3360 1\nreg 123456789 1\n", "reg 3360 1\n\n"}) {
        EXPECT_FALSE(chip.applyJournal(bad, &error)) << bad;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        EXPECT_EQ(chip.toText(), before) << bad;
    }
}

TEST_F(ProcessModel, JournalKeepsWhatAKilledProcessChanged)
{
    useState();
    kvsim::model().poke(0x3A0, 0x55);
    kvsim::release();
    const std::string saved = readFile(state_);
    ASSERT_NO_FATAL_FAILURE(runKilledChild([](Chip& chip) {
        chip.write32(0x3360, 0x00000001);   // the programming power switched on at level 0
        chip.poke(0x3A0, 0x66);             // plain storage: kept only by a normal end
    }));
    EXPECT_EQ(readFile(state_), saved);
    // The power register and the flag of its ramp.
    EXPECT_EQ(readFile(state_ + ".journal"), "reg 00003360 00000001\nmem vddq 00000000 00000000\n");
    EXPECT_TRUE(lockFree());

    Chip& chip = kvsim::model();
    EXPECT_EQ(chip.peek(0x3360), 1u);
    EXPECT_EQ(chip.peek(0x3A0), 0x55u);
    kvsim::release();
    EXPECT_EQ(readFile(state_ + ".journal"), "");   // all of it is in the state now
    EXPECT_NE(readFile(state_).find("reg 00003360 00000001\n"), std::string::npos);
}

TEST_F(ProcessModel, JournalLineCutShortIsDroppedBeforeTheNextProcessAppends)
{
    useState();
    // A killed process's last line cut short, after whole lines or alone. Left in the file, the next
    // process's first line would be glued onto it, and every load after a second kill would fail.
    const struct {
        const char* journal;
        const char* whole;
    } cases[] = {
        {"reg 00003360 00000001\nmem fuse 00000028 000", "reg 00003360 00000001\n"},
        {"reg 000033", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journal);
        writeFile(state_ + ".journal", c.journal);
        ASSERT_NO_FATAL_FAILURE(runKilledChild([](Chip& chip) { chip.write32(0x3360, 0x01000001); }));
        ASSERT_EQ(readFile(state_ + ".journal"),
                  std::string(c.whole) + "reg 00003360 01000001\nmem vddq 00000000 00000000\n");
        EXPECT_EQ(kvsim::model().peek(0x3360), 0x01000001u);
        kvsim::release();
        EXPECT_EQ(readFile(state_ + ".journal"), "");
    }
}

TEST_F(ProcessModel, JournalKeepsTheRampFlagOfAStepOutOfOrder)
{
    // The flag goes through after it is set: a killed process that spoilt the ramp must not leave
    // level 18 with a clean flag, or the next process could burn at full power with no violation.
    useState();
    ASSERT_NO_FATAL_FAILURE(runKilledChild([](Chip& chip) {
        chip.write32(0x3360, 0x00000001);   // on at level 0
        chip.write32(0x3360, 0x00120001);   // straight to level 18
    }));
    EXPECT_EQ(readFile(state_ + ".journal"),
              "reg 00003360 00000001\nmem vddq 00000000 00000000\n"
              "reg 00003360 00120001\nmem vddq 00000000 00000001\n");
    EXPECT_EQ(kvsim::model().spaceRead("vddq", 0), 1u);
}

// A file may grow to limit bytes and no further: a write past it fails (EFBIG), one across it is cut
// short, as on a disk that fills up. For a forked child only.
void limitFileSize(rlim_t limit)
{
    signal(SIGXFSZ, SIG_IGN);
    const rlimit sizes = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &sizes);
}

// Words enough that the state text runs far past the 4 KiB file size limit of the cases below.
void growPastFileLimit(Chip& chip)
{
    for (uint32_t i = 0; i < 512; ++i) {
        chip.poke(PlainAddress - 4 * i, i + 1);
    }
}

// Runs body in a forked child; returns the child's wait status and what it wrote on standard error
// (through a pipe, which no file size limit cuts short).
int runChild(std::string* messages, const std::function<void()>& body)
{
    int err[2];
    if (pipe(err) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(err[1], 2);
        body();
        _exit(0);
    }
    close(err[1]);
    messages->clear();
    char buffer[512];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) {
        messages->append(buffer, static_cast<size_t>(got));
    }
    close(err[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

TEST_F(ProcessModel, WriteBackCutShortLeavesTheOldStateWhole)
{
    useState();
    kvsim::model().poke(0x3A0, 0x55);
    kvsim::release();
    const std::string saved = readFile(state_);
    std::string messages;
    const int status = runChild(&messages, [] {
        Chip& chip = kvsim::model();
        chip.write32(0x3360, 0x00000001);   // through the journal at once
        growPastFileLimit(chip);
        limitFileSize(4096);
        _exit(kvsim::release() ? 0 : 7);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    EXPECT_EQ(messages, "kvsim: cannot write state file " + state_ + ": File too large\n");
    EXPECT_EQ(readFile(state_), saved);
    EXPECT_FALSE(std::filesystem::exists(state_ + ".new"));
    EXPECT_EQ(readFile(state_ + ".journal"), "reg 00003360 00000001\nmem vddq 00000000 00000000\n");
    EXPECT_TRUE(lockFree());

    // The next process has the old state and what the journal kept, and no more.
    Chip& chip = kvsim::model();
    EXPECT_EQ(chip.peek(0x3A0), 0x55u);
    EXPECT_EQ(chip.peek(0x3360), 1u);
    EXPECT_EQ(chip.peek(PlainAddress), 0u);
    EXPECT_TRUE(kvsim::release());
    EXPECT_NE(readFile(state_).find("reg 00003360 00000001\n"), std::string::npos);
    EXPECT_EQ(readFile(state_ + ".journal"), "");
}

TEST_F(ProcessModel, FactoryResetEmptiesTheJournal)
{
    useState();
    writeFile(state_ + ".journal", "reg 00003360 00000001\n");
    EXPECT_TRUE(kvsim::resetToFactory());
    EXPECT_EQ(readFile(state_ + ".journal"), "");
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
    EXPECT_EQ(readFile(state_ + ".journal"), "");

    kvsim::model();   // and when loaded already
    kvsim::model().write32(0x3360, 0x00000001);
    EXPECT_NE(readFile(state_ + ".journal"), "");
    EXPECT_TRUE(kvsim::resetToFactory());
    EXPECT_EQ(readFile(state_ + ".journal"), "");
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
}

TEST_F(ProcessModel, FactoryResetThatCannotBeWrittenKeepsTheOldChip)
{
    // A killed run left a burn in the journal only; a reset that cannot write the factory state must
    // not take it away, nor erase the flash, nor leave a mix of the two chips.
    useState();
    Chip& before = kvsim::model();
    before.poke(0x3A0, 0x55);
    growPastFileLimit(before);
    kvsim::flashArray()[0] = 0x5A;
    kvsim::release();
    const std::string saved = readFile(state_);
    writeFile(state_ + ".journal", "mem fuse 00000028 00000003\n");
    std::string messages;
    const int status = runChild(&messages, [] {
        limitFileSize(4096);
        _exit(kvsim::resetToFactory() ? 0 : 7);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    EXPECT_EQ(messages, "kvsim: cannot write state file " + state_ + ": File too large\n");
    EXPECT_EQ(readFile(state_), saved);
    EXPECT_EQ(readFile(state_ + ".journal"), "mem fuse 00000028 00000003\n");
    EXPECT_TRUE(lockFree());

    Chip& chip = kvsim::model();
    EXPECT_EQ(chip.peek(0x3A0), 0x55u);
    EXPECT_EQ(chip.spaceRead("fuse", 0x28), 3u);
    EXPECT_EQ(kvsim::flashArray()[0], 0x5A);
}

TEST_F(ProcessModel, JournalAppendThatFailsEndsTheProcessAtOnce)
{
    // Carrying on would let a tool report a burn that the next load no longer has. The process ends
    // as a kill would end it: the state as it was, the journal's whole lines kept, no write-back.
    useState();
    kvsim::model().poke(0x3A0, 0x55);
    kvsim::release();
    const std::string saved = readFile(state_);
    std::string messages;
    const struct {
        rlim_t limit;
        const char* reason;
        const char* journal;   // as the child left it
        uint32_t power;        // 0x3360 at the next load
    } cases[] = {
        {0, "File too large", "", Chip().peek(0x3360)},
        // The power line goes through; the ramp flag's line is cut after 8 of its 27 bytes.
        {30, "short write (8 of 27 bytes)", "reg 00003360 00000001\nmem vddq", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        writeFile(state_ + ".journal", "");
        const int status = runChild(&messages, [&] {
            Chip& chip = kvsim::model();
            chip.poke(0x3A0, 0x66);   // plain storage: kept only by a write-back, which never comes
            limitFileSize(c.limit);
            chip.write32(0x3360, 0x00000001);
            chip.write32(0x3360, 0x00000000);   // never reached
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_EQ(messages, "kvsim: cannot write the state journal " + state_ + ".journal: " + c.reason +
                                          "; the process ends here, as a change the chip keeps could not be saved\n");
        EXPECT_EQ(readFile(state_), saved);
        EXPECT_EQ(readFile(state_ + ".journal"), c.journal);
        EXPECT_TRUE(lockFree());
        Chip& chip = kvsim::model();
        EXPECT_EQ(chip.peek(0x3360), c.power);
        EXPECT_EQ(chip.peek(0x3A0), 0x55u);
        kvsim::release();
    }
}

TEST_F(ProcessModelDeathTest, CorruptJournalEndsTheProcess)
{
    useState();
    writeFile(state_ + ".journal", "reg 00003360 00000001\nbogus\n");
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3),
                "^kvsim: bad state journal " + state_ + ".journal, line 2: expected ");
}

}  // namespace
