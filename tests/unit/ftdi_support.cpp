/*
 * Sets up the simulated model once per process, with its trace sent to a fresh temporary file, and
 * gives tests the model's knobs, the trace lines written since the last read, and an FTDI channel
 * opened by serial number in a set state. setUpModel must run before anything else touches the
 * model, because KVSIM_TRACE has to be in the environment before the first kvsim::model() call;
 * setKnob and OpenChannel call it themselves. The two function-local statics are shared by every
 * function here: the path doubles as the "already set up" flag, and the offset marks where
 * newTraceLines resumes. openForDevice chains them so a test starts on an open channel with an
 * empty trace.
 */
#include "ftdi_support.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <kvsim/model.h>

namespace ftditest {

namespace {

// Empty until setUpModel has run, so emptiness is the guard against running it twice.
std::string& tracePath()
{
    static std::string path;
    return path;
}

// Byte offset in the trace file up to which lines have already been handed out.
std::streamoff& traceRead()
{
    static std::streamoff at = 0;
    return at;
}

}  // namespace

void setUpModel()
{
    if (!tracePath().empty()) {
        return;
    }
    // mkstemp replaces the six X's with a unique name and creates the file; only the name is kept,
    // so the descriptor is closed at once.
    char pattern[] = "/tmp/ftdi_test_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) {
        close(fd);
    }
    tracePath() = pattern;
    unsetenv("KVSIM_STATE");
    setenv("KVSIM_TRACE", pattern, 1);
    // This first touch of the model comes after the environment is set, so the model opens the
    // trace at this path.
    kvsim::model();
    // Only by this process: a child that a test forks runs the same handlers when it exits.
    static const pid_t owner = getpid();
    // Registered once, since later calls return at the guard.
    std::atexit([] {
        if (getpid() == owner) {
            unlink(tracePath().c_str());
        }
    });
}

void setKnob(const std::string& name, const std::string& value)
{
    setUpModel();
    kvsim::model().setKnob(name, value);
}

std::vector<std::string> newTraceLines()
{
    std::vector<std::string> lines;
    std::ifstream in(tracePath());
    in.seekg(traceRead());
    std::string line;
    // A last line without a newline is still returned, and it counts as read.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    // getline leaves the stream in a failed state at end of file; without clear the seek and tellg
    // would fail, and the stored offset would be -1.
    in.clear();
    in.seekg(0, std::ios::end);
    traceRead() = in.tellg();
    return lines;
}

// Counts lines, not matches: a line holding the text twice counts once.
size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

OpenChannel::OpenChannel(const char* serial, bool mpsse)
{
    setUpModel();
    DWORD count = 0;
    FT_CreateDeviceInfoList(&count);
    // The D2XX call takes a non-const pointer, hence the cast.
    openStatus = FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (openStatus != FT_OK) {
        return;
    }
    // Read and write timeouts of 200 ms bound how long exchange can block; latency 1 ms and the
    // largest USB transfer sizes keep short replies prompt.
    FT_SetTimeouts(handle, 200, 200);
    FT_SetLatencyTimer(handle, 1);
    FT_SetUSBParameters(handle, 65535, 65535);
    if (mpsse) {
        // Mode 0 resets the bit mode before mode 2 selects MPSSE.
        FT_SetBitMode(handle, 0, 0);
        FT_SetBitMode(handle, 0, 2);
    }
}

OpenChannel::~OpenChannel()
{
    if (handle != nullptr) {
        FT_Close(handle);
    }
}

// EXPECT rather than ASSERT, so a failed write still reaches the read; the reply is cut to the
// bytes actually received, which can be fewer than replyBytes after a timeout.
std::vector<uint8_t> OpenChannel::exchange(const std::vector<uint8_t>& command, size_t replyBytes)
{
    DWORD written = 0;
    EXPECT_EQ(FT_Write(handle, command.data(), static_cast<DWORD>(command.size()), &written), FT_OK);
    EXPECT_EQ(written, command.size());
    std::vector<uint8_t> reply(replyBytes);
    DWORD received = 0;
    EXPECT_EQ(FT_Read(handle, reply.data(), static_cast<DWORD>(replyBytes), &received), FT_OK);
    reply.resize(received);
    return reply;
}

void openForDevice(std::unique_ptr<OpenChannel>& channel, const char* serial, bool mpsse, FTDI::Device& device,
                   const std::vector<uint8_t>& setup)
{
    setKnob("ftdi.chips", "");
    channel = std::make_unique<OpenChannel>(serial, mpsse);
    // A fatal failure here only returns from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(channel->openStatus, FT_OK);
    device.handle = channel->handle;
    device.ftWrite(setup.data(), setup.size());
    // Drops the trace of the open and the set-up bytes, so a test reads only its own lines.
    newTraceLines();
}

}  // namespace ftditest
