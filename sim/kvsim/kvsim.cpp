// kvsim: set up, inspect and fault the KVC601 model's state (KVSIM_STATE) from the shell, and read
// its trace (KVSIM_TRACE). Its own accesses use plain storage, never the bus, so setting up a chip
// leaves no bus accesses in the trace.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "kvsim/efuse.h"
#include "kvsim/flash.h"
#include "kvsim/model.h"

namespace {

// One entry per subcommand, used by main for dispatch and by usage for the help text.
struct Command {
    const char* name;
    const char* arguments;
    const char* help;
    int (*run)(int argc, char** argv);   // the arguments after the command's name
};

int usage();   // after the command table, which it prints

// Writes the state back and drops its lock: 0, or 3 as for the model's other failures when the state
// could not be written (the model says why; the file keeps the state as loaded).
int writeBack()
{
    return kvsim::release() ? 0 : 3;
}

// Prints the message on stdout with the tool's prefix and returns exit status 1, so callers can
// return its result directly.
int fail(const std::string& message)
{
    std::printf("kvsim: %s\n", message.c_str());
    return 1;
}

// What a NAME on the command line stands for: reg.ADDRESS, cfg.OFFSET, SPACE.ADDRESS (a word of a
// memory space, such as msm.0x0C) or a knob. A name whose part after the last '.' starts with a
// digit is a space word; knob names never have such a part.
struct Item {
    // Knob is the default kind, and number stays 0 for knobs.
    enum Kind { Register, Config, Space, Knob } kind = Knob;
    uint32_t number = 0;   // register address, configuration offset or space address
    std::string name;      // the knob, or the space
};

// Splits at the last '.'. For example, "msm.0x0C" gives space "msm" and address "0x0C", and
// "mmd1E.0xC441" gives "mmd1E" and "0xC441". No dot, a trailing dot, or a non-digit after the dot
// means the name is not a space word.
bool isSpaceWord(std::string_view name, std::string_view* space, std::string_view* address)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size() || name[dot + 1] < '0' || name[dot + 1] > '9') {
        return false;
    }
    *space = name.substr(0, dot);
    *address = name.substr(dot + 1);
    return true;
}

// The reg. and cfg. prefixes are tested before the space-word form, so "reg.0x10" is a register
// even though it ends in digits. Whatever is left must be a known knob.
bool parseItem(std::string_view name, Item* item, std::string* error)
{
    uint64_t number = 0;
    item->name = name;
    if (name.substr(0, 4) == "reg.") {
        if (!kvsim::parseNumber(name.substr(4), &number) || number > 0xFFFFFFFF) {
            *error = "bad register address in \"" + std::string(name) + "\"";
            return false;
        }
        item->kind = Item::Register;
    } else if (name.substr(0, 4) == "cfg.") {
        // The offset must be dword-aligned and below ConfigSpaceSize. This keeps the four bytes
        // that configDword and runSet touch inside the array, assuming the size is a multiple of
        // 4.
        if (!kvsim::parseNumber(name.substr(4), &number) || number % 4 != 0 ||
            number >= kvsim::ConfigSpaceSize) {
            *error = "bad configuration offset in \"" + std::string(name) +
                     "\" (a multiple of 4 below 0x1000)";
            return false;
        }
        item->kind = Item::Config;
    } else if (std::string_view space, address; isSpaceWord(name, &space, &address)) {
        if (!kvsim::isSpaceName(space)) {
            *error = "bad space name in \"" + std::string(name) + "\"";
            return false;
        }
        if (!kvsim::parseNumber(address, &number) || number > 0xFFFFFFFF) {
            *error = "bad space address in \"" + std::string(name) + "\"";
            return false;
        }
        item->kind = Item::Space;
        // For a space word, name keeps only the space part. The address goes into number.
        item->name = space;
    } else if (!kvsim::isKnobName(name)) {
        *error = "bad knob name \"" + std::string(name) + "\"";
        return false;
    }
    item->number = static_cast<uint32_t>(number);
    return true;
}

// An unset KVSIM_STATE and an empty one both count as no state.
bool stateSet()
{
    const char* path = std::getenv("KVSIM_STATE");
    return path != nullptr && path[0] != '\0';
}

// Assembles four bytes little-endian. Bytes 86 80 34 12 at the offset give 0x12348086.
uint32_t configDword(kvsim::Chip& chip, uint32_t offset)
{
    const auto& config = chip.configSpace();
    return static_cast<uint32_t>(config[offset]) | static_cast<uint32_t>(config[offset + 1]) << 8 |
           static_cast<uint32_t>(config[offset + 2]) << 16 |
           static_cast<uint32_t>(config[offset + 3]) << 24;
}

// Refuses without KVSIM_STATE. Returns 3 when the factory reset fails, otherwise the result of
// writing the state back.
int runInit(int argc, char**)
{
    if (argc != 0) {
        return fail("usage: kvsim init");
    }
    if (!stateSet()) {
        return fail("KVSIM_STATE is not set, so there is no state to initialise");
    }
    return kvsim::resetToFactory() ? writeBack() : 3;
}

// Every name is parsed before anything is printed, so one bad name prints no values. Unlike set,
// get does not require KVSIM_STATE.
int runGet(int argc, char** argv)
{
    if (argc == 0) {
        return fail("usage: kvsim get NAME...");
    }
    std::vector<Item> items(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string error;
        if (!parseItem(argv[i], &items[static_cast<size_t>(i)], &error)) {
            return fail(error);
        }
    }
    // model() takes the state's lock, as the note in runLoadFlash says, and writeBack at the end
    // drops it again.
    kvsim::Chip& chip = kvsim::model();
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Register:
            std::printf("0x%08X\n", chip.peek(item.number));
            break;
        case Item::Config:
            std::printf("0x%08X\n", configDword(chip, item.number));
            break;
        case Item::Space:
            std::printf("0x%08X\n", chip.spaceRead(item.name, item.number));
            break;
        case Item::Knob:
            std::printf("%s\n", chip.knob(item.name).c_str());
            break;
        }
    }
    return writeBack();
}

// Parses and checks all arguments first, then requires KVSIM_STATE, then applies the changes in
// the order given. A later assignment to the same name therefore overwrites an earlier one.
int runSet(int argc, char** argv)
{
    if (argc == 0) {
        return fail("usage: kvsim set NAME=VALUE...");
    }
    // Everything is checked before anything changes.
    struct Assignment {
        Item item;
        std::string value;
        uint32_t number = 0;
    };
    std::vector<Assignment> assignments(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string_view text(argv[i]);
        Assignment& assignment = assignments[static_cast<size_t>(i)];
        // Splits at the first '=', so a knob value may itself contain '='.
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            return fail("expected NAME=VALUE, got \"" + std::string(text) + "\"");
        }
        std::string error;
        if (!parseItem(text.substr(0, equals), &assignment.item, &error)) {
            return fail(error);
        }
        assignment.value = text.substr(equals + 1);
        // Knob values are kept as text and not parsed as numbers. Only line breaks are refused.
        if (assignment.item.kind == Item::Knob) {
            if (assignment.value.find_first_of("\r\n") != std::string::npos) {
                return fail("a knob value cannot hold a line break (\"" + assignment.item.name + "\")");
            }
            continue;
        }
        uint64_t number = 0;
        if (!kvsim::parseNumber(assignment.value, &number) || number > 0xFFFFFFFF) {
            return fail("bad value in \"" + std::string(text) + "\" (a 32-bit number, decimal or 0x hex)");
        }
        assignment.number = static_cast<uint32_t>(number);
    }
    // Checked after parsing, so syntax errors are reported even without a state file.
    if (!stateSet()) {
        return fail("KVSIM_STATE is not set, so the change would be lost");
    }
    kvsim::Chip& chip = kvsim::model();
    for (const Assignment& assignment : assignments) {
        switch (assignment.item.kind) {
        case Item::Register:
            chip.poke(assignment.item.number, assignment.number);
            break;
        case Item::Config:
            // Stores the value little-endian, byte by byte, in the same order configDword reads it
            // back.
            for (uint32_t i = 0; i < 4; ++i) {
                chip.configSpace()[assignment.item.number + i] =
                    static_cast<uint8_t>(assignment.number >> (8 * i));
            }
            break;
        case Item::Space:
            chip.spaceWrite(assignment.item.name, assignment.item.number, assignment.number);
            break;
        case Item::Knob:
            chip.setKnob(assignment.item.name, assignment.value);
            break;
        }
    }
    return writeBack();
}

// Reads at most limit + 1 bytes of path (one more than the largest size taken, to tell "too big"
// from "exactly the limit"); false after saying why.
bool readUpTo(const char* path, size_t limit, std::vector<uint8_t>* bytes, int* status)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *status = fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
        return false;
    }
    // Asks for one byte more than the limit. A file of exactly the limit then reads as limit
    // bytes, and any larger file reads as limit + 1.
    bytes->resize(limit + 1);
    size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    bool readError = std::ferror(file) != 0;
    // errno is captured before fclose, which could change it.
    int error = errno;
    std::fclose(file);
    if (readError) {
        *status = fail(std::string("cannot read ") + path + ": " + std::strerror(error));
        return false;
    }
    bytes->resize(got);
    return true;
}

// Takes a 256-byte or a full-size file. A 256-byte file fills the start of the space, and the
// fill(0) leaves the rest as zeros.
int runLoadConfig(int argc, char** argv)
{
    if (argc != 1) {
        return fail("usage: kvsim load-cfg FILE");
    }
    const char* path = argv[0];
    std::vector<uint8_t> bytes;
    int status = 0;
    if (!readUpTo(path, kvsim::ConfigSpaceSize, &bytes, &status)) {
        return status;
    }
    const size_t got = bytes.size();
    if (got != 256 && got != kvsim::ConfigSpaceSize) {
        // Past the limit readUpTo returns limit + 1 bytes, so the real size is unknown and the
        // message says only "more than".
        std::string size = got > kvsim::ConfigSpaceSize ? "more than 4096" : std::to_string(got);
        return fail(std::string(path) + " holds " + size +
                    " bytes; a configuration space is 256 or 4096 bytes");
    }
    if (!stateSet()) {
        return fail("KVSIM_STATE is not set, so the change would be lost");
    }
    auto& config = kvsim::model().configSpace();
    config.fill(0);
    std::memcpy(config.data(), bytes.data(), got);
    return writeBack();
}

// Any size up to FlashArrayBytes is accepted, including an empty file. Every byte after the data
// becomes 0xFF.
int runLoadFlash(int argc, char** argv)
{
    if (argc != 1) {
        return fail("usage: kvsim load-flash FILE");
    }
    const char* path = argv[0];
    std::vector<uint8_t> bytes;
    int status = 0;
    if (!readUpTo(path, kvsim::FlashArrayBytes, &bytes, &status)) {
        return status;
    }
    const size_t got = bytes.size();
    if (got > kvsim::FlashArrayBytes) {
        return fail(std::string(path) + " holds more than 16 MiB, the most the flash array holds");
    }
    if (!stateSet()) {
        return fail("KVSIM_STATE is not set, so the change would be lost");
    }
    kvsim::model();   // takes the state's lock before the array is touched
    uint8_t* array = kvsim::flashArray();
    std::memcpy(array, bytes.data(), got);
    std::memset(array + got, 0xFF, kvsim::FlashArrayBytes - got);
    return writeBack();
}

// SIZE defaults to the chip's flash size, and an explicit SIZE may be anything up to the whole
// array, including 0.
int runDumpFlash(int argc, char** argv)
{
    if (argc < 1 || argc > 2) {
        return fail("usage: kvsim dump-flash FILE [SIZE]");
    }
    const kvsim::Chip& chip = kvsim::model();
    uint64_t size = kvsim::flashChipSize(chip);
    if (argc == 2 && (!kvsim::parseNumber(argv[1], &size) || size > kvsim::FlashArrayBytes)) {
        // Drops the lock taken by model() before reporting the bad size.
        kvsim::release();
        return fail(std::string("bad size \"") + argv[1] + "\" (at most 16 MiB)");
    }
    FILE* file = std::fopen(argv[0], "wb");
    bool ok = file != nullptr && std::fwrite(kvsim::flashArray(), 1, size, file) == size;
    int error = errno;
    // fclose is called whenever the file opened, even after a short write. The dump counts as
    // written only if both the write and the close succeed.
    ok = file != nullptr && std::fclose(file) == 0 && ok;
    // The state is written back whether or not the dump succeeded. Its status is returned only
    // when the file was written.
    const int status = writeBack();
    return ok ? status : fail(std::string("cannot write ") + argv[0] + ": " + std::strerror(error));
}

int runDumpConfig(int argc, char**)
{
    if (argc != 0) {
        return fail("usage: kvsim dump-cfg");
    }
    // The layout of "lspci -xxxx", so a dump can be compared with (or fed to) pciutils.
    const auto& config = kvsim::model().configSpace();
    // Each line is a three-digit hex offset and sixteen bytes. For example, "010: 00 00 ..."
    // covers offsets 0x10 to 0x1F.
    for (size_t offset = 0; offset < config.size(); offset += 16) {
        std::printf("%03zx:", offset);
        for (size_t i = 0; i < 16; ++i) {
            std::printf(" %02x", config[offset + i]);
        }
        std::printf("\n");
    }
    return writeBack();
}

int runDump(int argc, char**)
{
    if (argc != 0) {
        return fail("usage: kvsim dump");
    }
    std::fputs(kvsim::model().toText().c_str(), stdout);
    return writeBack();
}

int runDumpFuses(int argc, char**)
{
    if (argc != 0) {
        return fail("usage: kvsim dump-fuses");
    }
    // The layout of kvlib's efuser, so the two can be compared line by line.
    const kvsim::Chip& chip = kvsim::model();
    // One line per fuse dword, read through the fuse space, with the index right-aligned in three
    // columns.
    for (uint32_t dword = 0; dword < kvsim::FuseDwords; ++dword) {
        std::printf("%3u: 0x%08X\n", dword, chip.spaceRead(kvsim::FuseSpace, dword));
    }
    return writeBack();
}

// What the boot ROM and the firmware received from the host since the last reset, written to FILE.
int writeReceived(int argc, char** argv, bool iti, const char* usageText)
{
    if (argc != 1) {
        return fail(usageText);
    }
    // Reads without model() or writeBack, so this command takes and drops no state lock of its
    // own.
    const std::vector<uint8_t> bytes = kvsim::bootReceived(iti);
    FILE* file = std::fopen(argv[0], "wb");
    if (file == nullptr) {
        return fail(std::string("cannot write ") + argv[0] + ": " + std::strerror(errno));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !ok) {
        return fail(std::string("cannot write ") + argv[0]);
    }
    return 0;
}

int runBootImage(int argc, char** argv) { return writeReceived(argc, argv, false, "usage: kvsim boot-image FILE"); }

int runBootIti(int argc, char** argv) { return writeReceived(argc, argv, true, "usage: kvsim boot-iti FILE"); }

int runTrace(int argc, char** argv)
{
    // Accepts no argument or exactly "--clear". Anything else prints the usage line.
    bool clear = argc == 1 && std::strcmp(argv[0], "--clear") == 0;
    if (argc > 1 || (argc == 1 && !clear)) {
        return fail("usage: kvsim trace [--clear]");
    }
    const char* path = std::getenv("KVSIM_TRACE");
    if (path == nullptr || path[0] == '\0') {
        return fail("KVSIM_TRACE is not set");
    }
    // No trace yet is an empty trace.
    if (clear) {
        // A trace file that does not exist yet counts as cleared, and it is not created.
        if (truncate(path, 0) != 0 && errno != ENOENT) {
            return fail(std::string("cannot clear ") + path + ": " + std::strerror(errno));
        }
        return 0;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        // A missing trace file prints nothing and succeeds.
        return errno == ENOENT ? 0 : fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
    }
    char buffer[65536];
    size_t got;
    // Copies the trace to stdout in 64 KiB chunks until fread returns 0, which covers both the end
    // of the file and a read error.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        std::fwrite(buffer, 1, got, stdout);
    }
    bool readError = std::ferror(file) != 0;
    int error = errno;
    std::fclose(file);
    if (readError) {
        return fail(std::string("cannot read ") + path + ": " + std::strerror(error));
    }
    return 0;
}

// One table drives both the dispatch and the usage text.
constexpr Command Commands[] = {
    {"init", "", "reset the state to the factory chip", runInit},
    {"get", "NAME...", "print reg.ADDRESS, cfg.OFFSET (a dword), SPACE.ADDRESS or a knob, one per line",
     runGet},
    {"set", "NAME=VALUE...",
     "set reg.ADDRESS, cfg.OFFSET, SPACE.ADDRESS or a knob (an empty value removes a knob)", runSet},
    {"load-cfg", "FILE", "load the configuration space from a file of 256 or 4096 bytes",
     runLoadConfig},
    {"dump-cfg", "", "print the configuration space, 16 bytes a line", runDumpConfig},
    {"load-flash", "FILE", "load the SPI flash from FILE (at most 16 MiB; 0xFF after it)", runLoadFlash},
    {"dump-flash", "FILE [SIZE]", "write the SPI flash to FILE (SIZE bytes, default the chip's size)",
     runDumpFlash},
    {"dump", "", "print the whole state as text", runDump},
    {"dump-fuses", "", "print the 192 fuse dwords (space fuse), one per line", runDumpFuses},
    {"boot-image", "FILE", "write the image the boot ROM and firmware received since the last reset", runBootImage},
    {"boot-iti", "FILE", "write the Init-Time Instructions the firmware received since the last reset", runBootIti},
    {"trace", "[--clear]", "print the trace, or empty it", runTrace},
};

// Returns 1 so that main can use it as the exit status for a bad command line. main returns 0
// itself when help was asked for.
int usage()
{
    std::printf("usage: kvsim COMMAND [ARGUMENT...]\n");
    std::printf("Sets up and inspects the KVC601 model's state (KVSIM_STATE) and its trace (KVSIM_TRACE).\n");
    std::printf("Numbers are decimal or 0x hex. SPACE.ADDRESS names a word of one of the model's memory\n");
    std::printf("spaces, such as msm.0x0C (the MSM behind window 1), ncsimsm.0x0C (window 2) or\n");
    std::printf("mmd1E.0xC441 (a PHY register: MMD 0x1E, register 0xC441).\n\n");
    for (const Command& command : Commands) {
        std::string synopsis = std::string(command.name) + " " + command.arguments;
        std::printf("  %-24s%s\n", synopsis.c_str(), command.help);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return usage();
    }
    std::string_view name(argv[1]);
    if (name == "-h" || name == "--help" || name == "help") {
        usage();
        return 0;
    }
    for (const Command& command : Commands) {
        if (name == command.name) {
            // The command sees only the arguments after its own name. For example, "kvsim get
            // reg.0x10" gives runGet argc 1 and argv[0] "reg.0x10".
            return command.run(argc - 2, argv + 2);
        }
    }
    std::printf("kvsim: unknown command \"%s\"\n", argv[1]);
    return usage();
}
