// kvlib: drives the common device library from the shell, so that its behaviour can be tested as a
// user meets it before the tools exist.
//
//   kvlib open NAME [TYPE]          devOpen (family from the keyword TYPE, else guessed), then devClose;
//                                   exit status = devOpen's status
//   kvlib list FAMILY               devListFamily
//   kvlib rr NAME ADDR              open, one 32-bit MAC register read, close
//   kvlib wr NAME ADDR VALUE        open, one 32-bit MAC register write, close
//   kvlib steps STEP...             several handles in one process, each step one of
//                                   "open H NAME TYPE|-", "close H", "isopen H", "list FAMILY"
//                                   (H is a handle letter a-z); prints one line per step
//
// Device commands: kvlib NAME COMMAND ARGS... opens NAME (family guessed), runs one library operation,
// prints its result and closes; the exit status is the operation's status.
//   sem N take|release | msmr ADDR | msmw ADDR VALUE | fwmr ADDR LEN | fwmw ADDR BYTE... | probe | prr MMD REG |
//   pwr MMD REG VALUE | pmr ADDR LEN | pmw ADDR BYTE... | phyctr | minisif | phyinfo |
//   efuser FIRST COUNT | efuseburn FIRST WORD... | mdiosem take|release | stat RECORD | fwstats | fwcfg
//   (RECORD: msm, tdm, rdm, tpo, rpf, mac, pcieeq, serdes, ncsi)
// File commands: kvlib memparse FILE... | maskparse FILE | crc16 SKIP DWORD... |
//   regspec TEXT [WIDTH [VALUE]] | phyregspec TEXT [VALUE]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_commands.h"
#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/status.h"

namespace {

int usage()
{
    std::printf("usage: kvlib open NAME [TYPE] | list FAMILY | rr NAME ADDR | wr NAME ADDR VALUE | steps STEP...\n"
                "       steps: open H NAME TYPE|- | close H | isopen H | list FAMILY\n"
                "       kvlib NAME COMMAND ARGS...: sem N take|release | msmr ADDR | msmw ADDR VALUE |\n"
                "         fwmr ADDR LEN | fwmw ADDR BYTE... | probe | prr MMD REG | pwr MMD REG VALUE |\n"
                "         pmr ADDR LEN | pmw ADDR BYTE... | phyctr | minisif | phyinfo | efuser FIRST COUNT |\n"
                "         efuseburn FIRST WORD... | mdiosem take|release | stat RECORD | fwstats | fwcfg\n"
                "         (RECORD: msm, tdm, rdm, tpo, rpf, mac, pcieeq, serdes, ncsi)\n"
                "       kvlib memparse FILE... | maskparse FILE | crc16 SKIP DWORD... | regspec TEXT [WIDTH [VALUE]] |\n"
                "         phyregspec TEXT [VALUE]\n");
    return StatusCommandLine;
}

bool parseNumber(const char* text, uint32_t* out)
{
    if (text[0] == '-' || text[0] == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// The family a TYPE word names: a keyword, or "-"/absent for the guess. False for anything else.
bool parseType(const char* type, DeviceFamily* family)
{
    *family = Auto;
    if (type == nullptr || std::strcmp(type, "-") == 0) {
        return true;
    }
    *family = devFamilyFromKeyword(type);
    if (*family == Auto) {
        std::printf("Error: Unrecognized HW Interface type - '%s'\n", type);
        return false;
    }
    return true;
}

int openClose(const char* name, const char* type)
{
    DeviceFamily family;
    if (!parseType(type, &family)) {
        return StatusCommandLine;
    }
    DeviceHandle handle;
    int status = devOpen(name, family, &handle);
    devClose(&handle);
    return status;
}

int registerAccess(const char* name, const char* addressText, const char* valueText)
{
    uint32_t address = 0;
    uint32_t value = 0;
    if (!parseNumber(addressText, &address) || (valueText != nullptr && !parseNumber(valueText, &value))) {
        return usage();
    }
    DeviceHandle handle;
    int status = devOpen(name, Auto, &handle);
    if (status == StatusOk) {
        if (valueText != nullptr) {
            pluginApi.HW_Write32(handle.adapter, handle.busAddress, address, value);
        } else {
            std::printf("0x%08X\n", pluginApi.HW_Read32(handle.adapter, handle.busAddress, address));
        }
    }
    devClose(&handle);
    return status;
}

int steps(int argc, char** argv)
{
    DeviceHandle handles[26] = {};
    auto handleOf = [&](const char* letter) -> DeviceHandle* {
        if (letter[0] < 'a' || letter[0] > 'z' || letter[1] != '\0') {
            return nullptr;
        }
        return &handles[letter[0] - 'a'];
    };
    for (int i = 0; i < argc;) {
        std::string step = argv[i];
        if (step == "open" && i + 3 < argc && handleOf(argv[i + 1])) {
            DeviceFamily family;
            if (!parseType(argv[i + 3], &family)) {
                return StatusCommandLine;
            }
            int status = devOpen(argv[i + 2], family, handleOf(argv[i + 1]));
            std::printf("open %s = %d\n", argv[i + 1], status);
            i += 4;
        } else if (step == "close" && i + 1 < argc && handleOf(argv[i + 1])) {
            devClose(handleOf(argv[i + 1]));
            std::printf("close %s\n", argv[i + 1]);
            i += 2;
        } else if (step == "isopen" && i + 1 < argc && handleOf(argv[i + 1])) {
            std::printf("isopen %s = %d\n", argv[i + 1], devIsOpen(handleOf(argv[i + 1])));
            i += 2;
        } else if (step == "list" && i + 1 < argc) {
            std::printf("list %s = %d\n", argv[i + 1], devListFamily(argv[i + 1]));
            i += 2;
        } else {
            return usage();
        }
    }
    return StatusOk;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return usage();
    }
    std::string command = argv[1];
    if (command == "open" && (argc == 3 || argc == 4)) {
        return openClose(argv[2], argc == 4 ? argv[3] : nullptr);
    }
    if (command == "list" && argc == 3) {
        return devListFamily(argv[2]);
    }
    if (command == "rr" && argc == 4) {
        return registerAccess(argv[2], argv[3], nullptr);
    }
    if (command == "wr" && argc == 5) {
        return registerAccess(argv[2], argv[3], argv[4]);
    }
    if (command == "steps") {
        return steps(argc - 2, argv + 2);
    }
    int status = fileCommand(argc - 1, argv + 1);
    if (status >= 0) {
        return status;
    }
    if (argc >= 3) {
        DeviceHandle handle;
        status = devOpen(argv[1], Auto, &handle);
        if (status == StatusOk) {
            status = deviceCommand(&handle, argc - 2, argv + 2);
        }
        devClose(&handle);
        return status < 0 ? usage() : status;
    }
    return usage();
}
