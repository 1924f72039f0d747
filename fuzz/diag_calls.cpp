// brisklinkPCI's exports called in any order with any adapter, selector or BAR, queue index, offset,
// address, value and device parameter, over a stand-in revevo tree of two devices (one with three
// BARs), with the stand-in driver failing when the input says so. The plug-in must stay inside its
// tables, mappings, queues and buffers; the error state must stay a flag of 0 to 2 with a terminated
// text.
//
// Input: a series of operations, each an opcode byte and its numbers. A number is a tag byte: below
// 0x80 it picks one of the values the checks care about, otherwise four little-endian bytes follow.
// Missing bytes read as zero. Waits of the MDIO engine always have a budget of 0 (one poll), so that
// no input waits.
//
// Runs in a private mount namespace of its own (root): the tree is bound over the real paths.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "brisklink_diag.h"
#include "revevo/tree.h"

#include "fuzz_input.h"
#include "fuzz_quarantine.h"

namespace {

constexpr uint32_t Interesting[] = {
    0,          1,          2,          3,          4,          5,          6,          7,         8,
    15,         16,         17,         18,         21,         22,         31,         32,        63,
    64,         0x0A,       0x0B,       0x1B,       0x1C,       0x1E,       0x100,      0x280,     0x284,
    0x288,      0x28C,      0x290,      0x3A0,      0x3FF,      0x400,      0xFFC,      0xFFD,     0x1000,
    0x1FFF,     0x1FFC,     0x7FFF8,    0x7FFFC,    0x7FFFF,    0x80000,    0x4000,     0x16000,   0xC47C,
    0xFFFF,     0x10000,    0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF, 0x002E0280, 0x042E0280, 0x042003A0,
    0x04200280, 0x046C0284, 0x086C0284, 0x0C6C0284, 0x042F0284, 0x003F0284, 0x00050284, 0x00000284,
    0x0000028C, 0x00000290, 0x00000288, 0x0CE20280, 0x43E50280, 0x03E80001, 0xFF00,     0x1000,
};
constexpr size_t InterestingCount = sizeof Interesting / sizeof Interesting[0];
constexpr int MaxOperations = 64;

const char* const Names[] = {"Device:C601-001:00.0", "Device:C601-002:00.0", "", "device:c601-001:00.0", nullptr};
const char* const FailControls[] = {"", "alloc ENOMEM\n", "alloc nodir\n", "alloc nommap\n", "alloc small\n",
                                    "free EIO\n", "request ETIME\n", "request EIO\n", "cancel EIO\n"};

using Input = FuzzInput;

std::string treeRoot;
std::vector<std::string> memFolders;   // each device's region folders, "mem/<id>", as the tree holds them

// A file of the tree that inputs write (a BAR, a configuration space) and what it holds at the start.
struct Written {
    std::string path;
    std::vector<uint8_t> bytes;   // what it starts with (a BAR: nothing), then zeros up to length
    uint32_t length;
};
std::vector<Written> writtenFiles;
FILE* traceSink = nullptr;

// The tree holds no mount point (it is bound elsewhere), so it can simply go.
void removeTree()
{
    std::error_code ec;
    std::filesystem::remove_all(treeRoot, ec);
}

// What cannot be done to the tree (made, bound, emptied between inputs) ends the run, saying why and
// leaving no tree (abort skips the removal at exit).
[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "diag_calls: %s\n", why.c_str());
    if (!treeRoot.empty()) {
        removeTree();
    }
    std::abort();
}

// A folder for the tree, in memory where there is a /dev/shm: every input maps, writes and unmaps the
// tree's BAR files.
std::string makeFolder()
{
    for (const char* pattern : {"/dev/shm/diag-calls-fuzz-XXXXXX", "/tmp/diag-calls-fuzz-XXXXXX"}) {
        std::string name = pattern;
        if (mkdtemp(name.data()) != nullptr) {
            return name;
        }
    }
    return "";
}

void prepare()
{
    treeRoot = makeFolder();
    if (treeRoot.empty()) {
        fail("cannot make a folder for the tree");
    }
    std::atexit(removeTree);
    revevo::Device second = revevo::standardDevice(1);
    second.bars.push_back({2, 0xF8000000, 0x1000});
    second.bars.push_back({5, 0xF9000000, 0x100});
    second.vectors = "40\n";
    const std::vector<revevo::Device> devices = {revevo::standardDevice(0), second};
    std::string error;
    if (!revevo::buildTree(treeRoot, devices, &error) || !revevo::enterNamespace(treeRoot, &error)) {
        fail("no revevo tree (" + error + "); run as root");
    }
    for (const revevo::Device& device : devices) {
        memFolders.push_back(revevo::classEntryPath(treeRoot, device.name) + "/mem");
        const std::string folder = revevo::pciFolderPath(treeRoot, device.pciAddress);
        writtenFiles.push_back({folder + "/config", device.config, static_cast<uint32_t>(device.config.size())});
        for (const revevo::Bar& bar : device.bars) {
            writtenFiles.push_back({folder + "/resource" + std::to_string(bar.index), {}, bar.length});
        }
    }
    traceSink = std::fopen("/dev/null", "w");
    // The stand-in driver appends a line per ioctl to its log: nothing reads it here, and over a long
    // session it would grow without end.
    const std::string log = treeRoot + "/ioctl/log";
    if (unlink(log.c_str()) != 0 || symlink("/dev/null", log.c_str()) != 0) {
        fail("cannot send the ioctl log to /dev/null");
    }
}

// A free that the driver refuses leaves its region's folder in the tree (the plug-in drops the region
// all the same, as it must when a real driver's free fails). Each input starts from a tree that holds
// no region of an earlier input, so that the tree's size and the driver's search for a free id stay
// as they were at the first input however long a run goes on. Only between inputs: an input's own
// regions are mapped while it runs.
void removeRegions()
{
    for (const std::string& mem : memFolders) {
        std::error_code ec;
        std::vector<std::filesystem::path> regions;
        for (std::filesystem::directory_iterator it(mem, ec), end; !ec && it != end; it.increment(ec)) {
            regions.push_back(it->path());
        }
        for (const std::filesystem::path& region : regions) {
            if (!ec) {
                std::filesystem::remove_all(region, ec);
            }
        }
        if (ec) {
            fail("cannot empty " + mem + ": " + ec.message());
        }
    }
}

// What an input wrote to a BAR or a configuration space is read by the next (an MDIO busy bit, a
// mailbox word), so each input starts from the files as the first found them: a crash then comes back
// from its own input alone. Each is emptied, written and sized again (a BAR: zeros, no pages kept).
// Only between inputs, when nothing of the tree is mapped.
void restoreWrittenFiles()
{
    for (const Written& file : writtenFiles) {
        const int fd = open(file.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const auto size = static_cast<ssize_t>(file.bytes.size());
        bool ok = fd >= 0 && write(fd, file.bytes.data(), file.bytes.size()) == size && ftruncate(fd, file.length) == 0;
        ok = (fd < 0 || close(fd) == 0) && ok;
        if (!ok) {
            fail("cannot restore " + file.path + ": " + std::strerror(errno));
        }
    }
}

// The file is rewritten only when the choice changes: most inputs never leave the first one.
void setFailControl(uint32_t choice)
{
    static size_t written = SIZE_MAX;
    const size_t pick = choice % (sizeof FailControls / sizeof FailControls[0]);
    if (pick == written) {
        return;
    }
    const std::string path = treeRoot + "/ioctl/fail";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(FailControls[pick], f);
        std::fclose(f);
        written = pick;
    }
}

// The MDIO engine keeps one description table for the process (device parameters 4 to 21), and
// HW_Close leaves it as it is: an input that set fields would hand them to every input after it, and
// a crash would then come back only with the inputs before it. Each input starts with the table as a
// fresh process has it: no field with a register, the time-out 0, the engine incomplete. The sets go
// through adapter 0, present but not yet open, which leaves error flag 2 and its text; HW_Device
// clears it, so that the input also starts with no error. An error left (the plug-in found no adapter,
// so the sets reached no table either) ends the run.
void startFresh()
{
    for (uint32_t id = 4; id <= 21; ++id) {
        HW_SetDeviceParameters(0, id, 0);
    }
    HW_Device(0);
    if (HW_ErrorFlag != 0 || HW_ErrorMessage[0] != '\0') {
        fail(std::string("an input cannot start with no error: ") + HW_ErrorMessage);
    }
}

void checkErrorState()
{
    if (HW_ErrorFlag < 0 || HW_ErrorFlag > 2 || std::memchr(HW_ErrorMessage, 0, sizeof HW_ErrorMessage) == nullptr) {
        std::abort();
    }
}

void readResults(const uint32_t* values)
{
    if (values == nullptr) {
        return;
    }
    volatile uint32_t sum = 0;
    for (int i = 0; i < HW_BlockReadQueueSize(); ++i) {
        sum = sum + values[i];
    }
}

void operation(Input& in, std::vector<void*>& regions)
{
    const uint8_t op = in.byte();
    const uint32_t a = in.number();
    switch (op % 40) {
    case 0: HW_OpenAdapter(a); break;
    case 1: HW_CloseAdapter(a); break;
    case 2: HW_SetDefaultAdapter(a); break;
    case 3: HW_DeviceNumber(Names[a % (sizeof Names / sizeof Names[0])]); break;
    case 4: HW_Open(Names[a % (sizeof Names / sizeof Names[0])]); break;
    case 5: { const uint32_t bar = in.number(); HW_Write8(a, bar, in.number(), in.number()); break; }
    case 6: { const uint32_t bar = in.number(); HW_Write16(a, bar, in.number(), in.number()); break; }
    case 7: { const uint32_t bar = in.number(); HW_Write32(a, bar, in.number(), in.number()); break; }
    case 8: { const uint32_t bar = in.number(); HW_Write64(a, bar, in.number(), uint64_t{in.number()} << 32 | in.number()); break; }
    case 9: { const uint32_t bar = in.number(); HW_Read8(a, bar, in.number()); HW_Read16(a, bar, in.number()); break; }
    case 10: { const uint32_t bar = in.number(); HW_Read32(a, bar, in.number()); HW_Read64(a, bar, in.number()); break; }
    case 11: { const uint32_t address = in.number(); HW_API_Write32(a, address, in.number()); HW_API_Read64(a, in.number()); break; }
    case 12: { const uint32_t address = in.number(); HW_API_Write8(a, address, in.number()); HW_API_Read16(a, in.number()); break; }
    case 13: { const uint32_t offset = in.number(); HW_ConfigSpaceRead(a, offset); break; }
    case 14: { const uint32_t offset = in.number(); const uint32_t mask = in.number(); HW_ConfigSpaceWrite(a, offset, mask, in.number()); break; }
    case 15: {
        const uint32_t id = in.number();
        // The engine's waits always get a budget of 0: one poll each.
        const uint32_t value = id == 17 ? 0 : in.number();
        HW_SetDeviceParameters(a, id, value);
        HW_GetDeviceParameters(a, in.number());
        break;
    }
    case 16: { const uint32_t phy = in.number(); const uint32_t mmd = in.number(); HW_Read(a, phy, mmd, in.number()); break; }
    case 17: { const uint32_t phy = in.number(); const uint32_t mmd = in.number(); const uint32_t reg = in.number(); HW_Write(a, phy, mmd, reg, in.number()); break; }
    case 18: { const uint32_t mmd = in.number(); KV_API_MDIO_Read(a, mmd, in.number()); break; }
    case 19: { const uint32_t mmd = in.number(); const uint32_t reg = in.number(); KV_API_MDIO_Write(a, mmd, reg, in.number()); break; }
    case 20: { const uint32_t q = in.number(); const uint32_t mmd = in.number(); HW_BlockReadAdapter(a, q, mmd, in.number()); break; }
    case 21: { const uint32_t q = in.number(); const uint32_t mmd = in.number(); const uint32_t reg = in.number(); HW_BlockWriteAdapter(a, q, mmd, reg, in.number()); break; }
    case 22: { const uint32_t q = in.number(); HW_BlockRead32Adapter(a, q, in.number()); break; }
    case 23: { const uint32_t q = in.number(); const uint32_t address = in.number(); HW_BlockWrite32Adapter(a, q, address, in.number()); break; }
    case 24: { const uint32_t q = in.number(); HW_BlockRead64Adapter(a, q, in.number()); break; }
    case 25: { const uint32_t q = in.number(); const uint32_t address = in.number(); HW_BlockWrite64(q, address, uint64_t{a} << 32 | in.number()); break; }
    case 26: { HW_BlockConfigSpaceReadAdapter(a, in.number()); break; }
    case 27: { const uint32_t offset = in.number(); const uint32_t mask = in.number(); HW_BlockConfigSpaceWriteAdapter(a, offset, mask, in.number()); break; }
    case 28: { const uint32_t q = in.number(); readResults(HW_BlockOperationExecuteAdapterEx(a, q, in.number())); break; }
    case 29: readResults(HW_BlockOperationExecute(a)); readResults(KV_API_MDIO_BlockOperationExecute(in.number())); break;
    case 30: {
        void* p = HW_AllocateSharedMemory(a, in.number() & 0x3FFFF);
        if (p != nullptr) {
            static_cast<volatile uint8_t*>(p)[0] = 1;
            regions.push_back(p);
        }
        break;
    }
    case 31: {
        const uint32_t pick = in.number();
        void* p = regions.empty() || pick % 4 == 0 ? nullptr : regions[pick % regions.size()];
        HW_GetPhysicalAddress(a, p);
        HW_GetBufSize(a, p);
        HW_FreeSharedMemory(a, p);
        break;
    }
    case 32: { const uint32_t high = in.number(); HW_GetVirtualAddress(a, uint64_t{high} << 32 | in.number()); break; }
    case 33: {
        uint32_t type = 0;
        uint64_t r[3] = {};
        HW_GetAccessibleInterrupts(a, 0, &type);
        const uint32_t vector = in.number();
        HW_RequestInterrupt(a, 0, vector, in.number(), &r[0], &r[1], &r[2]);
        HW_NonPythonRequestInterrupt(a, 0, vector, 0, nullptr, nullptr, nullptr);
        break;
    }
    case 34: HW_CancelRequests(a); break;
    case 35: { const char* name = HW_Device_FullName(a); const char* revision = HW_Device_Revision(in.number());
               if ((name != nullptr && std::strlen(name) > 1023) || (revision != nullptr && std::strlen(revision) != 2)) std::abort();
               break; }
    case 36: setFailControl(a); break;
    case 37: HW_Device(a); HW_NumberOfDevices(); HW_DeviceList(); break;
    case 38: { const uint32_t bar = in.number(); KV_API_Write16_Abstracted(bar, a, in.number()); KV_API_Read8_Abstracted(bar, a); KV_API_Write64_Abstracted(bar, a, in.number()); break; }
    default: HW_Initialize(); break;
    }
    checkErrorState();
}

}  // namespace

// The tree is made before the first input, while standard error is still open (also with
// -close_fd_mask), so that a run that cannot make it says why.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    removeRegions();
    restoreWrittenFiles();
    setFailControl(0);
    HW_EnableLogging(traceSink);
    HW_Initialize();
    startFresh();
    Input in(data, size, Interesting, InterestingCount);
    std::vector<void*> regions;
    for (int n = 0; n < MaxOperations && !in.done(); ++n) {
        operation(in, regions);
    }
    HW_Close();
    HW_DisableLogging(0);
    checkErrorState();
    return 0;
}
