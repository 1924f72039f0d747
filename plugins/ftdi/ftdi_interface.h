// Plain byte access to Tessel-type FTDI channels (serial numbers ending in "B"), beside the registry:
// list them, open them by serial number, read and write raw bytes. It talks to the channel layer
// directly, without the devices or the process-wide USB lock.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ftchan.h"

class __attribute__((visibility("default"))) FTDI_Interface {
public:
    static constexpr uint32_t MaxAdapters = 32;

    FTDI_Interface();
    virtual int initialize();
    virtual int close();
    virtual int closeAdapter(uint32_t index);
    virtual ~FTDI_Interface();
    virtual int openAdapter(uint32_t index);
    virtual int open(const char* name);
    virtual int open();
    FTDI_Interface(const FTDI_Interface&) = delete;
    FTDI_Interface& operator=(const FTDI_Interface&) = delete;

    int ftdiReadAdapter(uint32_t index, uint8_t* buffer, uint32_t size);
    int ftdiReadAdapter(uint32_t index, uint32_t* buffer, uint32_t size);
    int ftdiWriteAdapter(uint32_t index, const uint8_t* buffer, uint32_t size);
    int ftdiWriteAdapter(uint32_t index, const uint32_t* buffer, uint32_t size);
    int ftdiRead(uint8_t* buffer, uint32_t size);
    int ftdiRead(uint32_t* buffer, uint32_t size);
    int ftdiWrite(const uint8_t* buffer, uint32_t size);
    int ftdiWrite(const uint32_t* buffer, uint32_t size);
    const char* device(uint32_t index);
    uint32_t deviceNumber(const char* name);
    int setDefaultAdapter(uint32_t index);

    // The state a caller may inspect: the default adapter and the last error.
    const char* defaultDevice() const { return defaultName; }
    uint32_t defaultAdapter() const { return defaultIndex; }
    uint32_t adapterCount() const { return count; }
    int32_t lastErrorCode() const { return errorCode; }
    const char* lastError() const { return errorText; }

private:
    int fail(const char* message);
    int succeed();
    int openIndex(uint32_t index);
    // The checks and the transfer of the raw reads and writes.
    int transfer(uint32_t index, bool reading, void* buffer, uint32_t size);

    FT_HANDLE handles[MaxAdapters] = {};
    const char* emptyName = "";
    const char* defaultName = nullptr;
    uint32_t defaultIndex = 0;
    bool isOpen[MaxAdapters] = {};
    uint32_t count = 0;
    char* names[MaxAdapters] = {};
    FILE* errorStream = stderr;
    int32_t errorCode = 0;
    char errorText[200] = {};
};
