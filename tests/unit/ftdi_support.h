// Shared set-up of the FTDI tests: the stand-in libusb under the real libftdi1, its chips configured
// through the model's knobs, the model's trace in a file of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include <ftchan.h>
#include <ftdi_device.h>

namespace ftditest {

// Once per process: KVSIM_TRACE to a fresh file (before the model loads), factory chips.
void setUpModel();
void setKnob(const std::string& name, const std::string& value);
// Trace lines written since the last call.
std::vector<std::string> newTraceLines();
// Lines of lines that contain text.
size_t countContaining(const std::vector<std::string>& lines, const std::string& text);

// An open channel in a known state, closed at the end of the scope.
class OpenChannel {
public:
    explicit OpenChannel(const char* serial, bool mpsse = true);
    ~OpenChannel();
    OpenChannel(const OpenChannel&) = delete;
    OpenChannel& operator=(const OpenChannel&) = delete;
    FT_HANDLE handle = nullptr;
    FT_STATUS openStatus = FT_OK;
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& command, size_t replyBytes);
};

// The factory chips, one channel of them open (a fatal failure otherwise) with its handle given to
// device, after the set-up bytes (if any); the trace read up to here.
void openForDevice(std::unique_ptr<OpenChannel>& channel, const char* serial, bool mpsse, FTDI::Device& device,
                   const std::vector<uint8_t>& setup = {});

}  // namespace ftditest
