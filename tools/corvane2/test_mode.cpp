// The test-mode run: the registers by speed, the hold until Enter, and the restore.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "corvane2.h"
#include "kv/phy.h"
#include "kv/status.h"

namespace {

struct PhyRegister {
    uint32_t mmd;
    uint32_t reg;
};

constexpr PhyRegister LowSpeedTestMode = {0x1D, 0xC501};   // 100M and 1G
constexpr PhyRegister TestModeControl = {0x01, 0x0084};    // 10GBASE-T test mode (1.132), 2.5G to 10G
constexpr PhyRegister RateSelect = {0x01, 0xC412};          // set for 2.5G and 5G during the test

// Ctrl-C or SIGTERM during the test: the hold ends and the PHY is restored as on Enter.
volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// The handlers interrupt the read below (no SA_RESTART) so that the hold sees the request.
void catchStopSignals(struct sigaction* oldInt, struct sigaction* oldTerm)
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, oldInt);
    sigaction(SIGTERM, &action, oldTerm);
}

// Until a line feed, the end of standard input, or a stop request.
void waitForEnter()
{
    char c = 0;
    while (stopRequested == 0) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1 && c == '\n') {
            return;
        }
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return;
        }
    }
}

uint16_t testModeValue(const TestModeOptions& options)
{
    switch (options.speed) {
    case Speed100M:
        return static_cast<uint16_t>(options.testMode);
    case Speed1G:
        return static_cast<uint16_t>(options.testMode << 13);
    default:
        if (options.testMode == 4 && options.tone != 0) {
            // Mode 4 in bits 15:13 and the transmitter test frequency in bits 12:10.
            static const uint16_t Frequencies[] = {0, 1, 2, 4, 5, 6};
            return static_cast<uint16_t>(4u << 13 | Frequencies[options.tone] << 10);
        }
        return static_cast<uint16_t>(options.testMode << 13);
    }
}

int holdAndRestore(DeviceHandle* handle, const TestModeOptions& options, PhyRegister testMode, bool rateSelected,
                   uint16_t savedRate)
{
    std::printf("Test Mode %d started at speed %s. Press Enter to stop\n", static_cast<int>(options.testMode),
                phySpeedName(options.speed));
    std::fflush(stdout);
    waitForEnter();
    std::printf("Quitting test. Restoring original state...\n");
    if (rateSelected) {
        if (int status = phyRegWrite(handle, RateSelect.mmd, RateSelect.reg, savedRate); status != StatusOk) {
            return status;
        }
    }
    return phyRegWrite(handle, testMode.mmd, testMode.reg, 0);
}

}  // namespace

int phyTestModeRun(DeviceHandle* handle, const TestModeOptions& options)
{
    const bool lowSpeed = options.speed == Speed100M || options.speed == Speed1G;
    const PhyRegister testMode = lowSpeed ? LowSpeedTestMode : TestModeControl;
    const bool rateSelected = options.speed == Speed2G5 || options.speed == Speed5G;

    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
    stopRequested = 0;
    catchStopSignals(&oldInt, &oldTerm);

    int status = StatusOk;
    uint16_t savedRate = 0;
    if (rateSelected) {
        status = phyRegRead(handle, RateSelect.mmd, RateSelect.reg, &savedRate);
        if (status == StatusOk) {
            status = phyRegWrite(handle, RateSelect.mmd, RateSelect.reg, options.speed == Speed2G5 ? 0x8000 : 0x4000);
        }
    }
    if (status == StatusOk) {
        status = phyRegWrite(handle, testMode.mmd, testMode.reg, testModeValue(options));
    }
    if (status == StatusOk) {
        status = holdAndRestore(handle, options, testMode, rateSelected, savedRate);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return status;
}
