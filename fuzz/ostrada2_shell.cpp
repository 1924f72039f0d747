// ostrada2's shell: the tokenizer and the line handler on lines made of the input, against an
// in-process device that records the register calls and answers reads from the input. The tokenizer
// must give every word of the line in order; the handler must never write to the device for a line
// that is no write action; only an "exit" line stops the shell.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/regspec.h"
#include "ostrada2.h"

namespace {

constexpr uint32_t Interesting[] = {0, 1, 0x80000000, 0xFFFFFFFF, 0xB301, 0x12345678};
// Lines whose work would take the fuzzer far from parsing (a range of a billion registers, a
// memory block of gigabytes) are not handed over: the ranges and sizes they may name are bounded.
constexpr uint64_t MaxRegisters = 256;
constexpr uint64_t MaxBytes = 4096;

FuzzInput* feed = nullptr;
size_t writes = 0;

uint32_t read32(uint32_t, uint32_t, uint32_t address)
{
    if (address >= 0x3A0 && address <= 0x3DC) {
        return 1;   // semaphores are free
    }
    if (address == 0x284 || address == 0x4400 || address == 0xB004) {
        return 0;   // MDIO master and MSM windows idle
    }
    return feed->number();
}
void write32(uint32_t, uint32_t, uint32_t, uint32_t) { ++writes; }
uint64_t read64(uint32_t, uint32_t, uint32_t) { return feed->number(); }
void write64(uint32_t, uint32_t, uint32_t, uint64_t) { ++writes; }

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\a'; }

// The words of text as the tokenizer must find them.
std::vector<std::string> expectedWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (isSeparator(c)) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// The number of registers or bytes a parsed line would touch, roughly; 0 when it touches none.
uint64_t work(const RegToolOptions& o)
{
    RegisterSpec first = {};
    RegisterSpec last = {};
    PhyRegisterSpec phyFirst = {};
    PhyRegisterSpec phyLast = {};
    switch (o.action) {
    case ActionReadPhy:
    case ActionWritePhy:
        return phyRegSpecParse(o.argument, &phyFirst, &phyLast) == 0 && phyLast.reg >= phyFirst.reg
                   ? phyLast.reg - phyFirst.reg + 1 : 0;
    case ActionReadMem:
    case ActionReadMemLines:
    case ActionReadPhyMem:
        return o.valueGiven ? o.value : 4;
    default:
        return regSpecParse(o.argument, &first, &last, 64) == 0 && last.address >= first.address
                   ? (uint64_t{last.address} - first.address) / 4 + 1 : 0;
    }
}

bool isWrite(int action)
{
    return action == ActionWriteMac || action == ActionWriteMac64 || action == ActionWritePhy ||
           action == ActionWriteMsm || action == ActionWriteNcsiMsm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        return std::freopen("/dev/null", "w", stdout) != nullptr && std::freopen("/dev/null", "w", stderr) != nullptr;
    }();
    static_cast<void>(quiet);

    static const uint8_t nothing = 0;
    if (size == 0) {
        data = &nothing;   // the replay hands an empty input over as a null pointer
    }
    // The line runs up to the first NUL; the bytes after it answer the device's reads.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, '\0', size));
    const size_t lineLength = nul != nullptr ? static_cast<size_t>(nul - data) : size;
    const std::string line(reinterpret_cast<const char*>(data), lineLength);
    FuzzInput answers(data + lineLength, size - lineLength, Interesting, sizeof Interesting / sizeof Interesting[0]);
    feed = &answers;

    // The tokenizer alone.
    std::string text = line;
    char** words = shellTokenize(text.data());
    check(words != nullptr);
    const std::vector<std::string> expected = expectedWords(line);
    size_t count = 0;
    for (; words[count] != nullptr; ++count) {
        check(count < expected.size() && expected[count] == words[count]);
    }
    check(count == expected.size());

    // The line as the handler parses it, to bound the work and to know what it may do.
    std::string prefixed = "ostrada2  " + line;
    char** argv = shellTokenize(prefixed.data());
    check(argv != nullptr);
    int argc = 0;
    while (argv[argc] != nullptr) {
        ++argc;
    }
    RegToolOptions options = {};
    bool parsed = false;
    if (argc > 1) {
        argv[1] -= 1;
        argv[1][0] = '-';
        parsed = regToolParseOptions(argc, argv, ShellShortOptions, &options) == 0;
    }
    const bool handOver = !parsed || work(options) <= (options.action >= ActionReadMem && options.action <= ActionReadPhyMem
                                                           ? MaxBytes : MaxRegisters);
    std::free(words);
    std::free(argv);
    if (!handOver || (parsed && options.action == ActionShell)) {
        return 0;
    }

    pluginApi.HW_Read32 = read32;
    pluginApi.HW_Write32 = write32;
    pluginApi.HW_Read64 = read64;
    pluginApi.HW_Write64 = write64;
    DeviceHandle handle = {};
    handle.family = Pci;
    handle.deviceName = "0000-01:00.0";
    writes = 0;
    shellReset();
    std::string copy = line;
    shellHandleLine(copy.data(), &handle);
    check(handle.mdioSemDepth == 0);
    check(shellStopped() == (parsed && options.action == ActionExit));
    if (!parsed || !isWrite(options.action)) {
        // Reads write only the MDIO master, the MSM windows, the mailbox and the semaphores.
        check(parsed || writes == 0);
    }
    return 0;
}
