// The firmware heartbeat check against the model: running, stopped, and about to wrap (1.5 s each).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv/device.h"
#include "kv/status.h"
#include "varnosk2/link.h"

namespace {

struct Beat {
    // The knob line is appended to the simulator state file; result is the status fwHeartbeatCheck
    // must return.
    const char* knob;
    int result;
};

class Heartbeat : public testing::TestWithParam<Beat> {};

TEST_P(Heartbeat, CheckResult)
{
    char dir[] = "/tmp/kvbeat-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string state = std::string(dir) + "/state";
    // The state file holds a header, one register line and the row's knob. KVSIM_STATE is set to
    // its path before devOpen and removed after devClose.
    std::ofstream(state) << "kvsim-state 1\nreg 00013610 0E2B3401\n" << GetParam().knob;
    setenv("KVSIM_STATE", state.c_str(), 1);
    DeviceHandle handle{};
    // Messages printed by opening, checking and closing the device are captured and thrown away.
    testing::internal::CaptureStdout();
    ASSERT_EQ(devOpen("PCI", Auto, &handle), StatusOk);
    EXPECT_EQ(fwHeartbeatCheck(&handle), GetParam().result);
    devClose(&handle);
    testing::internal::GetCapturedStdout();
    unsetenv("KVSIM_STATE");
    std::filesystem::remove_all(dir);
}

// An empty knob leaves the heartbeat running and expects StatusOk.
INSTANTIATE_TEST_SUITE_P(Knobs, Heartbeat,
                         testing::Values(Beat{"", StatusOk}, Beat{"knob fw.heartbeat stopped\n", StatusLinkFailure},
                                         Beat{"knob fw.heartbeat wrap\n", StatusLinkFailure}));

}  // namespace
