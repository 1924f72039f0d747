// harpent2: burns the controller's eFuses from configuration files and verifies them.

#include "harpent2.h"
#include "kv/device.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

void devicePowerSet(void* context, uint32_t on) { efusePowerSet(static_cast<DeviceHandle*>(context), on); }

int deviceReadAll(void* context, uint32_t fuses[EfuseDwords])
{
    return efuseMailboxRead(static_cast<DeviceHandle*>(context), fuses, 0, EfuseDwords);
}

int deviceBurnAll(void* context, const uint32_t image[EfuseDwords])
{
    return efuseBurn(static_cast<DeviceHandle*>(context), image, 0, EfuseDwords);
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("harpent2");
    // Large (the wanted entries): kept off the stack.
    static HarpentOptions options;
    harpentDefaultOptions(&options);
    int status = harpentParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }

    DeviceHandle handle;
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    const EfuseAccess access = {&handle, devicePowerSet, deviceReadAll, deviceBurnAll};
    // Ctrl-C, SIGTERM and the like wait until the programming power is off again and the device is
    // closed: taken half-way, they would leave the power on. They take effect right after.
    ToolHeldSignals held;
    toolHoldSignals(&held);
    status = harpentRun(options, access);
    devClose(&handle);
    toolReleaseSignals(&held);
    return status;
}
