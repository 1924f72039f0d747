// The device open of the tools: a failed open is closed too, so a plug-in it loaded is unloaded.
#include "kv/status.h"
#include "kv/tool.h"

int toolOpenDevice(const char* name, DeviceFamily family, DeviceHandle* handle)
{
    const int status = devOpen(name, family, handle);
    if (status != StatusOk) {
        devClose(handle);
    }
    return status;
}
