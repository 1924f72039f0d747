// galvori2: reads the controller's eFuses and prints them, or verifies them against a ".mask" file.
#include <cstdio>

#include "galvori2.h"
#include "kv/device.h"
#include "kv/status.h"
#include "kv/tool.h"

int main(int argc, char** argv)
{
    toolPrintBanner("galvori2");
    GalvoriOptions options = galvoriDefaultOptions();
    int status = galvoriParseOptions(argc, argv, &options);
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
    // The range read lands at its own place; the rest of the image stays 0.
    uint32_t image[EfuseDwords] = {};
    status = efuseRead(&handle, image + options.start, options.start, options.count);
    if (status != StatusOk) {
        std::printf("Error: Failed to read eFuse from HW\n");
    } else if (options.maskPath != nullptr) {
        status = galvoriVerify(image, options.start, options.count, options.maskPath);
    } else {
        galvoriPrint(image, options.start, options.count, options.format);
    }
    devClose(&handle);
    return status;
}
