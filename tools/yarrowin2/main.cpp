// yarrowin2: measures the receive eye of one PCIe SerDes lane and writes it as JSON.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <new>

#include "eye_json.h"
#include "eye_scan.h"
#include "eye_summary.h"
#include "kv/stats.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "output_file.h"
#include "yarrowin2.h"

namespace {

// Holds the number of the last stop signal caught; measure turns it into the exit status 128 plus
// the signal, so SIGINT (2) ends the tool with 130.
volatile sig_atomic_t stopSignal = 0;

// A stop only sets flags: the scan notices at its next collection and restores the lane.
void requestStop(int signal)
{
    stopSignal = signal;
    eyeScanStopRequested = 1;
}

// Installed only just before the scan, so a signal during option parsing or device opening still
// has its default action. Both signals share one handler, and the flags are left at zero.
void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Runs the scan on the open device; the status the tool ends with.
int measure(DeviceHandle* handle, const EyeToolOptions& options, OutputFile* out)
{
    statSerdesSnapshot(handle);
    // The result is allocated with nothrow, so a failure shows up as a null pointer rather than an
    // exception. The output is discarded before returning, so no temporary file is left behind.
    std::unique_ptr<EyeScanResult> result(new (std::nothrow) EyeScanResult());
    if (!result) {
        outputDiscard(out);
        std::printf("Error: Failed to allocate memory for the eye scan\n");
        return StatusDmaAlloc;
    }
    // The same settings feed the JSON header below, so the file records the steps, the mask and
    // the sample count it was scanned with.
    const EyeScanSettings settings = {1, 1, "all", static_cast<int>(options.statLength), 1};
    catchStopSignals();
    const EyeScanOutcome outcome = eyeScan(handle, options.lane, &settings, result.get());
    // A stopped scan has already restored the lane. Discarding the output keeps any existing
    // target file unchanged.
    if (outcome == EyeScanStopped) {
        outputDiscard(out);
        std::printf("Error: SerDes eye scan stopped by signal %d; the lane is restored, nothing was written\n",
                    static_cast<int>(stopSignal));
        return 128 + stopSignal;
    }
    if (outcome == EyeScanNoSamples) {
        outputDiscard(out);
        std::printf("Error: SerDes statistics collection returned no samples\n");
        return StatusDataError;
    }
    const EyeJsonHeader header = {settings.phaseStep, settings.dacStep, settings.dataMask, settings.statLength};
    // The JSON is written before the summary is printed. If the write fails, only the temporary
    // file is removed.
    if (!eyeJsonWrite(out->stream, header, *result)) {
        outputDiscard(out);
        std::printf("Error: Failed to write file '%s'\n", outputName(*out));
        return StatusFileOpen;
    }
    EyeSummary summary;
    // The summary is printed only when its work buffer could be allocated. A failure there prints
    // nothing and does not change the exit status.
    if (eyeSummarize(*result, &summary)) {
        eyeSummaryPrint(summary);
    }
    // The target is replaced only here, after the JSON and the summary are done. A failed commit
    // has already removed the temporary file.
    if (!outputCommit(out)) {
        std::printf("Error: Failed to write file '%s'\n", outputName(*out));
        return StatusFileOpen;
    }
    std::printf("SerDes Eye Monitor dumped to '%s'\n", outputName(*out));
    return StatusOk;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("yarrowin2");
    EyeToolOptions options = eyeToolDefaultOptions();
    int status = eyeToolParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    OutputFile out;
    if (!outputOpen(options.output, &out)) {
        std::printf("Error: Failed to open file '%s' for writing\n", options.output);
        return StatusFileOpen;
    }
    DeviceHandle handle;
    // The output is opened before the device, so a bad output path is reported without touching
    // the device. A device failure discards the already created temporary file.
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        outputDiscard(&out);
        return status;
    }
    status = measure(&handle, options, &out);
    // The device is closed whatever measure returned.
    devClose(&handle);
    return status;
}
