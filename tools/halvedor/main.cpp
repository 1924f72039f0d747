// halvedor: copies the PHY firmware's debug buffer of one controller into a binary file, chunk by
// chunk, until Ctrl-C. It ends with 0 whenever its options were accepted.
#include <csignal>
#include <cstdio>

#include "halvedor.h"
#include "kv/phy.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onInterrupt(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("halvedor");
    HalvedorOptions options = halvedorDefaultOptions();
    const int status = halvedorParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }

    DeviceHandle handle;
    if (toolOpenDevice(options.device, options.family, &handle) != StatusOk) {
        std::printf("Error: Failed to connect to device '%s'\n", options.device);
        return StatusOk;
    }
    if (options.phyId >= 0) {
        handle.phyAddress = static_cast<uint32_t>(options.phyId);
    } else {
        phyProbe(&handle);   // not found: address 0, and the capture goes on with it
    }

    // The handler only sets the flag: the poll in progress, its writes and its 25 ms pause finish,
    // and the loop ends at its next test.
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    FILE* file = std::fopen(options.outputPath, "wb");
    if (file == nullptr) {
        std::printf("Error: Failed to open file '%s'\n", options.outputPath);
    } else {
        halvedorCapture(&handle, file, options.outputPath, &stopRequested);
        std::fclose(file);
    }
    devClose(&handle);
    return StatusOk;
}
