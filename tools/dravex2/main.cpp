// dravex2: resets a KVC601 and makes sure its MAC and PHY firmware run, booting it from the host when
// asked; or, with -g, resets the whole chip with its PCI subsystem.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravex2.h"
#include "hostboot/hostboot.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"

namespace {

// Reads a whole file; false after printing why (the caller ends with 67).
bool readWhole(const char* path, const char* what, std::vector<uint8_t>* data)
{
    uint32_t size = 0;
    const int read = fileReadWhole(path, data, &size);
    if (read == FileReadOpenFailed) {
        std::printf("Error: Failed to open %s file '%s' for reading\n", what, path);
    } else if (read == FileReadShort) {
        std::printf("Error: Failed to read %u bytes from file '%s'\n", size, path);
    }
    return read == FileReadOk;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("dravex2");
    ResetToolOptions options = resetToolDefaultOptions();
    int status = resetToolParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    std::vector<uint8_t> image;
    std::vector<uint8_t> iti;
    if (options.image != nullptr && !readWhole(options.image, "CLX", &image)) {
        return StatusFileOpen;
    }
    if (options.iti != nullptr && !readWhole(options.iti, "ITI", &iti)) {
        return StatusFileOpen;
    }

    DeviceHandle handle;
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    if (options.chipReset) {
        chipResetIssue(&handle, options.verbosity);
        std::printf("Performing Chip Reset. Warning: This will reset chip's PCI subsystem\n"
                    "Reboot the system or re-enumerate PCI devices to work with the NIC again\n");
    } else {
        HostbootFlags flags = 0;
        flags |= options.flashless ? HostbootFromHost : 0;
        flags |= options.fastBoot ? HostbootFast : 0;
        flags |= options.skipPhyReset ? HostbootSkipPhyReset : 0;
        flags |= options.iti != nullptr ? HostbootIti : 0;   // an empty file too: it is still offered
        status = hostbootKickstart(&handle, flags, options.fullReset, image.empty() ? nullptr : image.data(),
                                   static_cast<uint32_t>(image.size()), iti.empty() ? nullptr : iti.data(),
                                   static_cast<uint32_t>(iti.size()), options.noWait, options.verbosity);
    }
    devClose(&handle);
    return status;
}
