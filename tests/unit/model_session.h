// A test fixture that runs the library in-process against the controller model through the PCI
// stand-in beside the programs: the state file sets the chip up before the open and shows what was
// left after the close; the model's trace shows what reached the chip.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kv/device.h"
#include "kv/status.h"

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ModelSession : public testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/kvmodel-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        state_ = dir_ + "/state";
        trace_ = dir_ + "/trace";
        setenv("KVSIM_STATE", state_.c_str(), 1);
        setenv("KVSIM_TRACE", trace_.c_str(), 1);
    }
    void TearDown() override
    {
        if (devIsOpen(&handle_) != 0) {
            devClose(&handle_);
        }
        unsetenv("KVSIM_STATE");
        unsetenv("KVSIM_TRACE");
        std::filesystem::remove_all(dir_);
    }

    // Opens the PCI stand-in on a chip with these state lines (registers, MSM words, knobs).
    void open(const std::string& stateLines)
    {
        std::ofstream(state_) << "kvsim-state 1\n" << stateLines;
        testing::internal::CaptureStdout();
        int status = devOpen("PCI", Auto, &handle_);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, StatusOk);
        // The open's own calls are not what these tests look at. The model keeps the trace open for
        // appending, so it is emptied, not removed.
        ASSERT_EQ(truncate(trace_.c_str(), 0), 0);
    }

    // Closes the device (which saves the chip) and returns the state text.
    std::string close()
    {
        devClose(&handle_);
        return readFile(state_);
    }

    // The chip-side trace lines (bus accesses, events, violations), without the plug-in's call lines.
    std::vector<std::string> chipTrace()
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(trace_));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("call ", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    DeviceHandle* h() { return &handle_; }

    std::string dir_;
    std::string state_;
    std::string trace_;
    DeviceHandle handle_{};
};
