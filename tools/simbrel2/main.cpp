// simbrel2: dumps one debug mux of a KVC601, or the whole DMA engine with --debug.
#include <cstdint>
#include <cstdio>

#include "kv/device.h"
#include "kv/stats.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/mux_dump.h"
#include "simbrel2.h"

namespace {

// --debug takes precedence over --ctrl; with neither, the device is opened and closed with nothing
// printed. Once the device opens, the result is StatusOk whatever the dumps read.
int run(const SimbrelOptions& options)
{
    DeviceHandle handle;
    if (int status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    if (options.debug) {
        // The full dump runs host interface, TDM counters, transmit registers, RDM counters, then
        // receive registers.
        dmaDebugDumpPhi(stdout, &handle);
        TdmCounters tdm;
        statGatherTdm(&handle, &tdm);
        statPrintTdm(stdout, &tdm);
        dmaDebugDumpTx(stdout, &handle);
        RdmCounters rdm;
        statGatherRdm(&handle, &rdm);
        statPrintRdm(stdout, &rdm);
        dmaDebugDumpRx(stdout, &handle);
    } else if (options.control != 0) {
        muxDumpStdout(&handle, options.control, options.data, options.size, options.enable, options.step);
    }
    devClose(&handle);
    return StatusOk;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("simbrel2");
    SimbrelOptions options = simbrelDefaultOptions();
    const int status = simbrelParseOptions(argc, argv, &options);
    // The help text ends the tool with StatusOk.
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    return run(options);
}
