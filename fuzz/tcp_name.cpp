// TCP[server,device] names: a parse never writes past its fields and always leaves them terminated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kv/device.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str();
    TcpDeviceName parsed;
    int status = tcpNameParse(name.c_str(), &parsed);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    if (status == StatusOk) {
        if (std::memchr(parsed.server, 0, sizeof parsed.server) == nullptr ||
            std::memchr(parsed.device, 0, sizeof parsed.device) == nullptr) {
            std::abort();
        }
        // The two fields and the frame give the name back.
        std::string rebuilt = std::string("TCP[") + parsed.server + "," + parsed.device + "]";
        if (rebuilt != name) {
            std::abort();
        }
    }
    return 0;
}
