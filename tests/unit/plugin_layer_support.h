// Shared fixture of the plug-in interface layer's tests: the layer linked with the fake interface
// object, a trace stream that keeps its text and notes its closing, and the expected-access notation
// the routing and queue tests compare with.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "brisklink_layer.h"
#include "fake_interface.h"

constexpr const char* TraceHeader = "adapter,phy,op,mmd,address,value,\n";

inline std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* text, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, text);
    std::vsnprintf(buffer, sizeof buffer, text, args);
    va_end(args);
    return buffer;
}

// A stdio stream over a string. Closing it (as HW_DisableLogging(1) may) is noted, not done twice.
class TraceStream {
public:
    TraceStream()
    {
        cookie_io_functions_t io{};
        io.write = &TraceStream::write;
        io.close = &TraceStream::close;
        file_ = fopencookie(this, "w", io);
    }
    ~TraceStream()
    {
        if (!closed_ && file_ != nullptr) {
            std::fclose(file_);
        }
    }
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;

    FILE* file() { return file_; }
    bool closed() const { return closed_; }
    // Everything written so far, flushed first.
    std::string text()
    {
        if (!closed_) {
            std::fflush(file_);
        }
        return text_;
    }
    // What reached the stream without a flush.
    const std::string& delivered() const { return text_; }

private:
    static ssize_t write(void* cookie, const char* buffer, size_t size)
    {
        static_cast<TraceStream*>(cookie)->text_.append(buffer, size);
        return static_cast<ssize_t>(size);
    }
    static int close(void* cookie)
    {
        static_cast<TraceStream*>(cookie)->closed_ = true;
        return 0;
    }

    FILE* file_ = nullptr;
    std::string text_;
    bool closed_ = false;
};

template <typename Call>
std::string stderrOf(Call call)
{
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}

template <typename Call>
std::string stdoutOf(Call call)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// One expected PHY access of a route: the back-end call it makes and the trace row it writes.
//   'W' 'R'  writeAdapter / readAdapter (adapter, phy, ...), traced
//   'w' 'r'  write / read (phy, ...) on the default adapter, traced with `adapter` in the row
//   'c' 'C'  write_c22 / read_c22 (phy, register), not traced
struct Access {
    char op;
    uint32_t adapter;
    uint32_t phy;
    uint32_t mmd;
    uint32_t reg;
    uint32_t value;  // written, or what the read gives
};

inline std::string callOf(const Access& a)
{
    switch (a.op) {
    case 'W':
        return format("writeAdapter(%u,%u,%02X,%04X,%04X)", a.adapter, a.phy, a.mmd, a.reg, a.value);
    case 'R':
        return format("readAdapter(%u,%u,%02X,%04X)", a.adapter, a.phy, a.mmd, a.reg);
    case 'w':
        return format("write(%u,%02X,%04X,%04X)", a.phy, a.mmd, a.reg, a.value);
    case 'r':
        return format("read(%u,%02X,%04X)", a.phy, a.mmd, a.reg);
    case 'c':
        return format("write_c22(%u,%u,%04X)", a.phy, a.reg, a.value);
    default:
        return format("read_c22(%u,%u)", a.phy, a.reg);
    }
}

inline std::string rowOf(const Access& a)
{
    if (a.op == 'c' || a.op == 'C') {
        return "";
    }
    const bool write = a.op == 'W' || a.op == 'w';
    return format("%u,%u,%s,%02X,%04X,%04X\n", a.adapter, a.phy, write ? "MW" : "MR", a.mmd, a.reg, a.value);
}

inline std::vector<std::string> callsOf(const std::vector<Access>& accesses)
{
    std::vector<std::string> calls;
    for (const Access& a : accesses) {
        calls.push_back(callOf(a));
    }
    return calls;
}

inline std::string rowsOf(const std::vector<Access>& accesses)
{
    std::string rows;
    for (const Access& a : accesses) {
        rows += rowOf(a);
    }
    return rows;
}

inline std::vector<Access> join(std::initializer_list<std::vector<Access>> parts)
{
    std::vector<Access> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each test starts from a fresh fake with adapters 0 to 7 open, default adapter 0, default PHY 0,
// a clean failure record (HW_Initialize: every delegation flag set, every clause-22 flag clear) and
// no trace stream.
class LayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        HW_DisableLogging(0);
        fake().reset(8);
        HW_Initialize();
        for (uint32_t a = 0; a < 8; ++a) {
            HW_OpenAdapter(a);
        }
        HW_SetDefaultAdapter(0);
        HW_SetDefault_PHY_ID(0);
        fake().calls.clear();
    }
    void TearDown() override { HW_DisableLogging(0); }

    static FakeInterface& fake() { return fakeInterface(); }

    // Clears every delegation flag, then sets the given types for one adapter.
    static void delegate(uint32_t adapter, std::initializer_list<uint32_t> types)
    {
        for (auto& row : delegationStatus) {
            for (uint32_t& flag : row) {
                flag = 0;
            }
        }
        for (uint32_t type : types) {
            delegationStatus[adapter][type] = 1;
        }
    }

    void traceOn() { HW_EnableLogging(trace_.file()); }
    // The rows written since traceOn, without the header.
    std::string rows()
    {
        const std::string text = trace_.text();
        return text.rfind(TraceHeader, 0) == 0 ? text.substr(std::string(TraceHeader).size()) : text;
    }
    static std::string error() { return HW_Error() == nullptr ? "(null)" : HW_Error(); }

    TraceStream trace_;
};
