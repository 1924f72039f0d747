// Feeds the counter snapshots, the firmware readers and their reports arbitrary register contents
// through an in-process fake of the plug-in's register calls: whatever the chip answers, nothing is
// written outside the caller's records, offsets and lengths from the device stay within their
// areas, and every report prints.
//
// Input: one byte selecting the operations, then the words the register reads return, little-endian,
// in the order the reads happen; once they run out every read returns all ones (which also frees the
// hardware semaphores, so no snapshot waits out its time-out).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "kv/device.h"
#include "kv/fwshared.h"
#include "kv/plugin.h"
#include "kv/stats.h"
#include "kv/status.h"

namespace {

const uint8_t* input = nullptr;
size_t inputSize = 0;
size_t position = 0;

uint32_t fakeRead32(uint32_t /*adapter*/, uint32_t /*bus*/, uint32_t /*address*/)
{
    if (position + 4 > inputSize) {
        return 0xFFFFFFFF;
    }
    uint32_t value;
    std::memcpy(&value, input + position, 4);
    position += 4;
    return value;
}

void fakeWrite32(uint32_t /*adapter*/, uint32_t /*bus*/, uint32_t /*address*/, uint32_t /*value*/) {}

constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardSize = 64;

// A record with a guard band after it that nothing may touch.
template <class Record>
struct Guarded {
    Record record;
    uint8_t guard[GuardSize];

    Guarded()
    {
        std::memset(static_cast<void*>(this), 0, sizeof *this);
        std::memset(guard, Guard, sizeof guard);
    }
    void check() const
    {
        for (uint8_t b : guard) {
            if (b != Guard) {
                std::abort();
            }
        }
    }
};

// Standard output goes to /dev/null while the reports print.
class Silence {
public:
    Silence()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    ~Silence()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void counters(DeviceHandle* handle, uint8_t select)
{
    if (select & 0x01) {
        Guarded<MsmCounters> msm;
        if (statGatherMsm(handle, &msm.record) == StatusOk) {
            statPrintMsm(&msm.record);
        }
        msm.check();
        Guarded<NcsiCounters> ncsi;
        statGatherNcsi(handle, &ncsi.record);
        statPrintNcsi(&ncsi.record);
        ncsi.check();
    }
    if (select & 0x02) {
        Guarded<TdmCounters> tdm;
        Guarded<RdmCounters> rdm;
        Guarded<TpoCounters> tpo;
        Guarded<RpfCounters> rpf;
        Guarded<MacCounters> mac;
        statGatherTdm(handle, &tdm.record);
        statGatherRdm(handle, &rdm.record);
        statGatherTpo(handle, &tpo.record);
        statGatherRpf(handle, &rpf.record);
        statGatherMac(handle, &mac.record);
        statPrintTdmStdout(&tdm.record);
        statPrintRdmStdout(&rdm.record);
        statPrintTpo(&tpo.record);
        statPrintRpf(&rpf.record);
        statPrintMac(&mac.record);
        tdm.check();
        rdm.check();
        tpo.check();
        rpf.check();
        mac.check();
    }
    if (select & 0x04) {
        Guarded<PcieEqStatus> eq;
        statGatherPcieEq(handle, &eq.record);
        statPrintPcieEq(&eq.record);
        eq.check();
    }
    if (select & 0x08) {   // waits the SerDes gate's millisecond
        Guarded<SerdesStatus> serdes;
        statGatherSerdes(handle, &serdes.record);
        statPrintSerdes(&serdes.record);
        serdes.check();
    }
}

void firmware(DeviceHandle* handle, uint8_t select)
{
    if (select & 0x10) {
        Guarded<FwDriverRequest> request;
        Guarded<FwStatistics> statistics;
        Guarded<FwSnrMargins> margins;
        const int status = fwStatsRead(handle, &request.record, &statistics.record, &margins.record);
        if (status != StatusOk && status != StatusMailbox) {
            std::abort();
        }
        fwPrintStatistics(&request.record, &statistics.record, &margins.record);
        request.check();
        statistics.check();
        margins.check();
    }
    if (select & 0x20) {
        Guarded<FwConfig> config;
        const int status = fwConfigRead(handle, &config.record);
        if (status != StatusOk && status != StatusMailbox && status != StatusFwConfigAbsent) {
            std::abort();
        }
        fwPrintConfig(&config.record);
        config.check();
    }
    if (select & 0x40) {
        Guarded<MsmCounters> msm;
        fwStatsToMsmCounters(handle, &msm.record);
        msm.check();
        fwPhyHealthReady(handle);
        fwVersionPresent(handle);
    }
    if (select & 0x80) {
        // A read of a length and an address the device gave, bounded by the buffer.
        Guarded<uint8_t[256]> bytes;
        const uint32_t address = fakeRead32(0, 0, 0);
        const uint32_t count = fakeRead32(0, 0, 0) % (sizeof bytes.record + 1);
        macMemRead(handle, address, count, bytes.record);
        macMemWrite(handle, address, count, bytes.record);
        bytes.check();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::memset(&pluginApi, 0, sizeof pluginApi);
    pluginApi.HW_Read32 = fakeRead32;
    pluginApi.HW_Write32 = fakeWrite32;
    input = data + 1;
    inputSize = size - 1;
    position = 0;
    DeviceHandle handle;
    std::memset(&handle, 0, sizeof handle);
    {
        Silence quiet;
        counters(&handle, data[0]);
        firmware(&handle, data[0]);
    }
    std::memset(&pluginApi, 0, sizeof pluginApi);
    return 0;
}
