/*
 * Turns one command line, already split into words, into one library call and prints its result:
 * deviceCommand runs operations on an open DeviceHandle, and fileCommand runs parsers and the CRC,
 * which need no device. Numeric arguments go through number and numbers, which accept only whole
 * unsigned 32-bit C numbers. A command is matched by its name and its argument count together, so
 * a known name with the wrong count falls through to the final -1, the same result as a bad number
 * or an unknown word.
 */
#include "device_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kv/efuse.h"
#include "kv/fwmem.h"
#include "kv/fwshared.h"
#include "kv/hwsem.h"
#include "kv/phy.h"
#include "kv/phy_info.h"
#include "kv/regspec.h"
#include "kv/stats.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// A leading '-' is refused because strtoull would negate and wrap it to a huge value. The whole
// text must be consumed, and the value must fit 32 bits. For example "0x10" gives 16, "010" gives
// 8, and "0x100000000" or "12abc" fail.
bool number(const char* text, uint32_t* out)
{
    if (text[0] == '-' || text[0] == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Appends to *out and stops at the first bad word. Zero words gives true and adds nothing.
bool numbers(int argc, char** argv, std::vector<uint32_t>* out)
{
    for (int i = 0; i < argc; ++i) {
        uint32_t v;
        if (!number(argv[i], &v)) {
            return false;
        }
        out->push_back(v);
    }
    return true;
}

// Keeps only the low 8 bits of each value, so 0x1FF becomes 0xFF. Nothing rejects values above
// 0xFF.
std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// Every read is tried and printed with its own status, even after one fails. When a read fails,
// the zero-initialised output is what prints. The command itself always returns StatusOk.
int phyInfo(DeviceHandle* handle)
{
    uint32_t hw = 0, sw = 0, heartbeat = 0;
    uint64_t uptime = 0;
    float temperature = 0;
    uint8_t text[65] = {};
    int status = phyFwVersionHw(handle, &hw);
    std::printf("version hw: %d 0x%06X\n", status, hw);
    status = phyFwVersionSw(handle, &sw);
    std::printf("version sw: %d 0x%06X\n", status, sw);
    status = phyFwVersionString(handle, text);
    std::printf("version string: %d '%s'\n", status, reinterpret_cast<char*>(text));
    status = phyHeartbeatRead(handle, &heartbeat);
    std::printf("heartbeat: %d %u\n", status, heartbeat);
    status = phyUptimeRead(handle, &uptime);
    std::printf("uptime: %d %llu\n", status, static_cast<unsigned long long>(uptime));
    status = phyTemperatureRead(handle, &temperature);
    std::printf("temperature: %d %.2f\n", status, static_cast<double>(temperature));
    return StatusOk;
}

// One counter record: gathered, then printed as its report.
int statCommand(DeviceHandle* handle, const std::string& kind)
{
    // Only the msm record has its gather status checked. It prints only on success and returns
    // that status.
    if (kind == "msm") {
        MsmCounters counters = {};
        int status = statGatherMsm(handle, &counters);
        if (status == StatusOk) {
            statPrintMsm(&counters);
        }
        return status;
    }
    if (kind == "tdm") {
        TdmCounters counters = {};
        // For the other records the gather result is ignored. The record is printed as it stands
        // and StatusOk is returned.
        statGatherTdm(handle, &counters);
        statPrintTdmStdout(&counters);
    } else if (kind == "rdm") {
        RdmCounters counters = {};
        statGatherRdm(handle, &counters);
        statPrintRdmStdout(&counters);
    } else if (kind == "tpo") {
        TpoCounters counters = {};
        statGatherTpo(handle, &counters);
        statPrintTpo(&counters);
    } else if (kind == "rpf") {
        RpfCounters counters = {};
        statGatherRpf(handle, &counters);
        statPrintRpf(&counters);
    } else if (kind == "mac") {
        MacCounters counters = {};
        statGatherMac(handle, &counters);
        statPrintMac(&counters);
    } else if (kind == "pcieeq") {
        PcieEqStatus status = {};
        statGatherPcieEq(handle, &status);
        statPrintPcieEq(&status);
    } else if (kind == "serdes") {
        SerdesStatus status = {};
        statGatherSerdes(handle, &status);
        statPrintSerdes(&status);
    } else if (kind == "ncsi") {
        NcsiCounters counters = {};
        statGatherNcsi(handle, &counters);
        statPrintNcsi(&counters);
    } else {
        // An unknown record name gives -1, like a bad command line.
        return -1;
    }
    return StatusOk;
}

// regspec TEXT [WIDTH [VALUE]] | phyregspec TEXT [VALUE]: the parse's result and both ends, and with
// a VALUE the value lines of the first end.
int regSpecCommand(int argc, char** argv)
{
    // argv[1] is TEXT and the numbers start at argv[2]. phyregspec allows one number, VALUE.
    // regspec allows two, WIDTH and then VALUE. With argc below 2 there is no TEXT.
    const bool phy = std::strcmp(argv[0], "phyregspec") == 0;
    std::vector<uint32_t> n;
    if (argc < 2 || !numbers(argc - 2, argv + 2, &n) || n.size() > (phy ? 1u : 2u)) {
        return -1;
    }
    if (phy) {
        PhyRegisterSpec first = {};
        PhyRegisterSpec last = {};
        int status = phyRegSpecParse(argv[1], &first, &last);
        std::printf("phyRegSpecParse = %d\n", status);
        if (status == StatusOk) {
            for (const PhyRegisterSpec& s : {first, last}) {
                std::printf("mmd 0x%02X reg 0x%04X lsb %u width %u\n", s.mmd, s.reg, s.lsb, s.width);
            }
            if (!n.empty()) {
                phyRegPrint(stdout, 0, first.mmd, first.reg, first.lsb, first.width, n[0]);
                phyRegPrintWritten(stdout, 0, first.mmd, first.reg, first.lsb, first.width, n[0]);
            }
        }
        return status;
    }
    // WIDTH defaults to 32. For example, "regspec TEXT 16 0x1234" parses with width 16 and later
    // prints value 0x1234.
    const uint32_t width = n.empty() ? 32 : n[0];
    RegisterSpec first = {};
    RegisterSpec last = {};
    int status = regSpecParse(argv[1], &first, &last, width);
    std::printf("regSpecParse = %d\n", status);
    if (status == StatusOk) {
        for (const RegisterSpec& s : {first, last}) {
            std::printf("address 0x%08X lsb %u width %u\n", s.address, s.lsb, s.width);
        }
        // VALUE is n[1] because n[0] is WIDTH, so the value lines need both numbers.
        if (n.size() == 2) {
            regPrintValue(stdout, "Register", first.address, first.lsb, first.width, n[1], width);
            regPrintWritten(stdout, "Register", first.address, first.lsb, first.width, n[1], width);
            regPrintValueBare(stdout, "Register", first.address, first.lsb, first.width, n[1], width);
        }
    }
    return status;
}

}  // namespace

int deviceCommand(DeviceHandle* handle, int argc, char** argv)
{
    const std::string command = argv[0];
    // sem and mdiosem take a word such as "take", so they are handled before the numbers parse
    // below, which would reject it.
    if (command == "sem" && argc == 3) {
        uint32_t semaphore = 0;
        if (!number(argv[1], &semaphore)) {
            return -1;
        }
        if (std::strcmp(argv[2], "take") == 0) {
            int status = semAcquire(handle, semaphore);
            std::printf("semAcquire %u = %d\n", semaphore, status);
            return status;
        }
        if (std::strcmp(argv[2], "release") == 0) {
            // release prints nothing and always reports StatusOk.
            semRelease(handle, semaphore);
            return StatusOk;
        }
        return -1;
    }
    if (command == "stat" && argc == 2) {
        return statCommand(handle, argv[1]);
    }
    if (command == "mdiosem" && argc == 2) {
        // One process runs one command, so a release here is one at nesting depth 0.
        if (std::strcmp(argv[1], "take") == 0) {
            int status = mdioSemAcquire(handle);
            // The depth is printed whatever the acquire returned.
            std::printf("mdioSemAcquire = %d, depth %u\n", status, static_cast<unsigned>(handle->mdioSemDepth));
            return status;
        }
        if (std::strcmp(argv[1], "release") == 0) {
            mdioSemRelease(handle);
            return StatusOk;
        }
        return -1;
    }
    // Every command from here takes only numbers in argv[1] onward. One word that is not a number
    // makes the whole command -1.
    std::vector<uint32_t> n;
    if (!numbers(argc - 1, argv + 1, &n)) {
        return -1;
    }
    const size_t count = n.size();
    if (command == "fwstats" && count == 0) {
        FwDriverRequest request = {};
        FwStatistics statistics = {};
        FwSnrMargins margins = {};
        int status = fwStatsRead(handle, &request, &statistics, &margins);
        // Unlike fwcfg, the statistics are printed even when the read fails. The read's status is
        // still returned.
        fwPrintStatistics(&request, &statistics, &margins);
        return status;
    }
    if (command == "fwcfg" && count == 0) {
        FwConfig config = {};
        int status = fwConfigRead(handle, &config);
        if (status == StatusOk) {
            fwPrintConfig(&config);
        }
        return status;
    }
    if (command == "msmr" && count == 1) {
        uint32_t value = 0;
        int status = msmReadLocked(handle, n[0], &value);
        if (status == StatusOk) {
            std::printf("0x%08X\n", value);
        }
        return status;
    }
    if (command == "msmw" && count == 2) {
        return msmWriteLocked(handle, n[0], n[1]);
    }
    if ((command == "fwmr" || command == "pmr") && count == 2) {
        // The buffer has LEN bytes, so LEN 0 reads into an empty buffer. The dump gets ADDR as its
        // base.
        std::vector<uint8_t> buffer(n[1]);
        int status = command == "fwmr" ? fwMemRead(handle, n[0], buffer.data(), n[1])
                                       : phyMemRead(handle, n[0], buffer.data(), n[1]);
        if (status == StatusOk) {
            hexDump(buffer.data(), buffer.size(), nullptr, n[0], 1);
        }
        return status;
    }
    if ((command == "fwmw" || command == "pmw") && count >= 1) {
        // ADDR is followed by zero or more BYTE values, each cut to 8 bits. With ADDR alone the
        // write has length 0.
        std::vector<uint8_t> bytes = bytesOf(std::vector<uint32_t>(n.begin() + 1, n.end()));
        return command == "fwmw" ? fwMemWrite(handle, n[0], bytes.data(), static_cast<uint32_t>(bytes.size()))
                                 : phyMemWrite(handle, n[0], bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    if (command == "probe" && count == 0) {
        int status = phyProbe(handle);
        // The address is printed whatever phyProbe returned.
        std::printf("PHY address: %u\n", static_cast<unsigned>(handle->phyAddress));
        return status;
    }
    if (command == "prr" && count == 2) {
        uint16_t value = 0;
        int status = phyRegRead(handle, n[0], n[1], &value);
        if (status == StatusOk) {
            std::printf("0x%04X\n", value);
        }
        return status;
    }
    if (command == "pwr" && count == 3) {
        // VALUE is cut to 16 bits, so 0x12345 writes 0x2345.
        return phyRegWrite(handle, n[0], n[1], static_cast<uint16_t>(n[2]));
    }
    if (command == "phyctr" && count == 0) {
        PhyCounters counters = {};
        int status = phyCountersRead(handle, &counters);
        if (status == StatusOk) {
            statPrintPhy(&counters);
        }
        return status;
    }
    if (command == "minisif" && count == 0) {
        MiniSifCounters counters = {};
        int status = phyMiniSifRead(handle, &counters);
        if (status == StatusOk) {
            statPrintMiniSif(&counters);
        }
        return status;
    }
    if (command == "phyinfo" && count == 0) {
        return phyInfo(handle);
    }
    if (command == "efuser" && count == 2) {
        // Room for the array at most: the library refuses any longer range before it stores a
        // dword, and a count from the command line must not size an allocation.
        std::vector<uint32_t> fuses(n[1] < EfuseDwords ? n[1] : EfuseDwords);
        int status = efuseRead(handle, fuses.data(), n[0], n[1]);
        if (status == StatusOk) {
            // Each line shows the absolute fuse index FIRST + k, for example 184 to 191 for
            // "efuser 184 8".
            for (uint32_t k = 0; k < n[1]; ++k) {
                std::printf("%3u: 0x%08X\n", n[0] + k, fuses[k]);
            }
        }
        return status;
    }
    if (command == "efuseburn" && count >= 1) {
        std::vector<uint32_t> words(n.begin() + 1, n.end());
        // Power is switched on for the burn and off afterwards, whatever efuseBurn returns. The
        // burn gets FIRST and the WORDs after it.
        efusePowerSet(handle, 1);
        int status = efuseBurn(handle, words.data(), n[0], static_cast<uint32_t>(words.size()));
        efusePowerSet(handle, 0);
        return status;
    }
    return -1;
}

int fileCommand(int argc, char** argv)
{
    const std::string command = argv[0];
    // regspec is matched before any count check because regSpecCommand checks its own arguments.
    if (command == "regspec" || command == "phyregspec") {
        return regSpecCommand(argc, argv);
    }
    if (command == "memparse" && argc >= 2) {
        // Every FILE is parsed in turn into the same zeroed array. The first failing file ends the
        // command with its status, and nothing is printed.
        EfuseMemEntry entries[EfuseDwords] = {};
        for (int i = 1; i < argc; ++i) {
            int status = efuseMemFileParse(argv[i], entries);
            if (status != StatusOk) {
                return status;
            }
        }
        for (uint32_t d = 0; d < EfuseDwords; ++d) {
            // Only dwords with a nonzero mask are listed.
            if (entries[d].mask != 0) {
                std::printf("%3u: 0x%08X 0x%08X\n", d, entries[d].value, entries[d].mask);
            }
        }
        return StatusOk;
    }
    if (command == "maskparse" && argc == 2) {
        EfuseMaskEntry entries[EfuseDwords] = {};
        int status = efuseMaskFileParse(argv[1], entries);
        // Every dword is printed, including zeros, but only when the parse succeeded.
        for (uint32_t d = 0; status == StatusOk && d < EfuseDwords; ++d) {
            std::printf("%3u: 0x%08X 0x%08X\n", d, entries[d].value, entries[d].mask);
        }
        return status;
    }
    if (command == "crc16" && argc >= 2) {
        std::vector<uint32_t> n;
        if (!numbers(argc - 1, argv + 1, &n)) {
            return -1;
        }
        std::vector<uint32_t> dwords(n.begin() + 1, n.end());
        // efuseCrc16 always gets exactly 32 dwords. Missing ones become zero and extra ones are
        // dropped. For example, "crc16 2 1 2" passes {1, 2, 0, ...} with 2 as the first argument.
        dwords.resize(32, 0);
        std::printf("0x%04X\n", efuseCrc16(dwords.data(), n[0]));
        return StatusOk;
    }
    // The -1 lets kvlib's main go on to try the words as a device command.
    return -1;
}
