// The host-boot module: resets the controller, waits for its boot ROM, serves the data that the boot
// ROM and the MAC firmware request from the host (image, boot-ROM command data, Init-Time
// Instructions) and waits until the firmware runs. Statuses: 0, 68 (time-out), 69 (data missing or
// out of range), 70 (boot ROM or firmware not started, unexpected request).
#pragma once

#include <cstdint>

#include "kv/device.h"

// Boot options, written into the reset-control register 0x3040 shifted left by 8.
using HostbootFlags = uint8_t;
constexpr HostbootFlags HostbootFromHost = 0x01;      // flashless boot requested by the user
constexpr HostbootFlags HostbootMaintenance = 0x02;   // boot-ROM maintenance mode (with bit 0 clear)
constexpr HostbootFlags HostbootFast = 0x04;
constexpr HostbootFlags HostbootSkipPhyReset = 0x08;
constexpr HostbootFlags HostbootIti = 0x10;           // Init-Time Instructions offered by the host

enum HostbootRequestType : int {
    HostbootRequestUnknown = 0,
    HostbootRequestImage = 1,
    HostbootRequestCommand = 2,
    HostbootRequestIti = 3,
};

// Verbosity: 0 silent, 1 normal, 2 verbose (register reads and writes traced on standard output).
HostbootRequestType hostbootClassifyRequest(uint32_t offset, uint32_t length);
uint32_t hostbootRegRead(DeviceHandle* handle, uint32_t address, int verbosity);
void hostbootRegWrite(DeviceHandle* handle, uint32_t address, uint32_t value, int verbosity);
int hostbootServeFragment(DeviceHandle* handle, const uint8_t* data, uint32_t dataLength, uint32_t offset,
                          uint32_t length, HostbootRequestType type, int verbosity);
int rblStartAfterReset(DeviceHandle* handle, bool fullReset, HostbootFlags flags, int verbosity);
int rblResetToMaintenance(DeviceHandle* handle, int verbosity);
int hostbootWaitBoot(DeviceHandle* handle, HostbootFlags flags, bool fullReset, const uint8_t* image,
                     uint32_t imageLength, const uint8_t* iti, uint32_t itiLength, int verbosity);
int hostbootRequestPending(DeviceHandle* handle);
int hostbootServeExpected(DeviceHandle* handle, const uint8_t* data, uint32_t dataLength,
                          HostbootRequestType expected, int verbosity);
int hostbootKickstart(DeviceHandle* handle, HostbootFlags flags, bool fullReset, const uint8_t* image,
                      uint32_t imageLength, const uint8_t* iti, uint32_t itiLength, bool noWait, int verbosity);
void chipResetIssue(DeviceHandle* handle, int verbosity);
