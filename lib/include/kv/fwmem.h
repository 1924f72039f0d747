// Firmware memory through the MAC's firmware memory mailbox (0x200 control, 0x208 dword address,
// 0x20C data), one dword per operation, bytes little-endian.
#pragma once

#include <cstdint>

#include "kv/device.h"

// Polls the mailbox address (at most 8 reads) until it shows the dword after an operation; 0 when
// it does, 1 after printing the mailbox error.
int fwMailboxWaitDone(DeviceHandle* handle, uint32_t nextByteAddress);
// 0 or StatusMailbox; an unaligned start or end reads (and for writes merges) the dword holding it.
int fwMemRead(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length);
int fwMemWrite(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t length);
