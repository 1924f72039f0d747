// What the tests of the controller model share: file and line helpers, a tagging unit, a blank chip,
// and the fixtures of the process-wide chip (a folder of its own, KVSIM_STATE and KVSIM_TRACE).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kvsim/model.h"

namespace modeltest {

using kvsim::Chip;

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// A unit that answers reads with its tag and the address, and records the writes it takes.
class TagUnit : public kvsim::Unit {
public:
    explicit TagUnit(uint32_t tag) : tag_(tag) {}
    uint32_t read(Chip&, uint32_t address) override { return tag_ | (address & 0xFFFF); }
    void write(Chip&, uint32_t address, uint32_t value) override
    {
        writes.push_back({address, value});
    }
    std::vector<std::pair<uint32_t, uint32_t>> writes;

private:
    uint32_t tag_;
};

// A chip with nothing stored: the factory units attached, but no register, configuration dword,
// memory word or knob. For the tests of the storage itself, which the factory contents would blur.
inline Chip blankChip()
{
    Chip chip;
    std::string error;
    EXPECT_TRUE(chip.fromText("kvsim-state 1\n", &error)) << error;
    return chip;
}

// An address of plain storage, far from every unit's registers.
constexpr uint32_t PlainAddress = 0x00FFFFF0;

// Each test gets a folder of its own and leaves KVSIM_STATE and KVSIM_TRACE as it found them: unset.
class ProcessModel : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/model_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        state_ = dir_ + "/state";
        trace_ = dir_ + "/trace";
        unsetenv("KVSIM_STATE");
        unsetenv("KVSIM_TRACE");
    }
    void TearDown() override
    {
        kvsim::release();
        unsetenv("KVSIM_STATE");
        unsetenv("KVSIM_TRACE");
        std::filesystem::remove_all(dir_);
    }
    void useState() { setenv("KVSIM_STATE", state_.c_str(), 1); }
    void useTrace() { setenv("KVSIM_TRACE", trace_.c_str(), 1); }

    // Whether another open file description can take the state's lock (on its journal) right now.
    bool lockFree()
    {
        const std::string journal = state_ + ".journal";
        int fd = open(journal.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            ADD_FAILURE() << "cannot open " << journal;
            return false;
        }
        bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        int error = errno;
        close(fd);
        if (!free) {
            EXPECT_EQ(error, EWOULDBLOCK);
        }
        return free;
    }

    std::string dir_;
    std::string state_;
    std::string trace_;
};

// A unit test on the process-wide chip with its trace; traceLines() ends the chip's life.
class UnitOnChip : public ProcessModel {
protected:
    void SetUp() override
    {
        ProcessModel::SetUp();
        useTrace();
    }
    Chip& chip() { return kvsim::model(); }
    // The events and violations written so far (bus accesses left out).
    std::vector<std::string> decoded()
    {
        kvsim::release();
        std::vector<std::string> result;
        for (const std::string& l : lines(readFile(trace_))) {
            if (l.rfind("ev ", 0) == 0 || l.rfind("VIOLATION ", 0) == 0) {
                result.push_back(l);
            }
        }
        return result;
    }
};

}  // namespace modeltest
