// The raw configuration-space transfer of the product: positioned reads and writes of the device's
// "device/config" file, opened by openDevice.
#include <unistd.h>

#include "diag_internal.h"

ssize_t configTransferRead(DEVICE_INFO* record, uint8_t bytes[4], uint32_t offset)
{
    return pread(record->configSpace, bytes, 4, offset);
}

ssize_t configTransferWrite(DEVICE_INFO* record, const uint8_t bytes[4], uint32_t offset)
{
    return pwrite(record->configSpace, bytes, 4, offset);
}
