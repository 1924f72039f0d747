// Link control through the MAC firmware's shared memory: the link request words in the driver
// request window, committed by shared-buffer transactions, the link status word and the heartbeat.
#pragma once

#include <cstdint>

#include "kv/device.h"

constexpr uint32_t FwLinkControlAddress = 0x12010;
constexpr uint32_t FwLinkOptionsAddress = 0x12018;
constexpr uint32_t FwLinkStatusAddress = 0x13014;
constexpr uint32_t FwHealthAddress = 0x13610;     // heartbeat in bytes 2-3
constexpr uint32_t FwTransactionRegister = 0x0E00;
constexpr uint32_t FwTransactionStatusRegister = 0x0E04;

// Starts a transaction and waits up to 100 ms for the firmware to clear it; 0 or StatusLinkFailure
// after "Shared buffer transaction has not been finished. Status (register 0xE04): %u".
int fwTransaction(DeviceHandle* handle);

// On an image of FwLinkOptions: keeps byte 0 bits 4:0, clears the rates and the EEE bits.
void linkOptionsClear(uint8_t options[4]);

// Read-modify-writes of one request word each, without a transaction.
void linkLoopbackSet(DeviceHandle* handle, uint32_t loopback);
void linkUpRequestSet(DeviceHandle* handle, uint32_t speed, uint32_t loopback);
void linkRateSet(DeviceHandle* handle, uint32_t speed);
void linkControlSet(DeviceHandle* handle);

// 0 when the link status word shows the link as requested, else StatusLinkFailure.
int linkStatusCheck(DeviceHandle* handle, uint32_t speed, uint32_t loopback);
// Requests the link and polls its status every 100 ms within the budget; 0 or StatusLinkFailure.
int linkWaitUp(DeviceHandle* handle, uint32_t speed, uint32_t loopback, uint32_t linkTimeout);
// Link up (the test's speed and loopback) or down (speed 0, loopback 0), with the MAC loopback bits.
int linkControl(DeviceHandle* handle, uint32_t speed, uint32_t loopback, uint32_t linkTimeout);
// 0 when the heartbeat advances over 1.5 s (a wrap to a smaller value does not count), else
// StatusLinkFailure.
int fwHeartbeatCheck(DeviceHandle* handle);
