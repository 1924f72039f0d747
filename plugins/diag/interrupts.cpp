// Interrupt requests through the revevo driver: a request blocks until the driver answers or its
// time-out passes; the driver's time-out (ETIME) is a normal answer, not an error.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "diag_internal.h"
#include "revevo_ioctl.h"

int noPythonAskInterrupt(DEVICE_INFO* record, uint32_t vector, uint32_t timeout, uint64_t* result0,
                         uint64_t* result1, uint64_t* result2, uint32_t* status)
{
    if (record == nullptr || record->opened == 0 || vector >= record->vectors) {
        return -1;
    }
    // Only the first request of a vector after the open carries the flag. Vectors 32 and above have
    // no bit in the mask and never carry it.
    uint32_t first = 0;
    if (vector < 32) {
        first = (record->freeVectors >> vector) & 1u;
        record->freeVectors &= ~(1u << vector);
    }
    InterruptRequest request = {};
    request.vector = vector;
    request.firstRequest = first;
    request.timeout = timeout;
    if (ioctl(record->node, RevevoRequestInterrupt, &request) < 0) {
        if (errno == ETIME) {
            return 0;
        }
        HW_Log(LogError, CatDriver, "Request interrupt failed: %s", std::strerror(errno));
        return -1;
    }
    if (result0 != nullptr) {
        *result0 = request.result0;
    }
    if (result1 != nullptr) {
        *result1 = request.result1;
    }
    if (result2 != nullptr) {
        *result2 = request.result2;
    }
    if (status != nullptr) {
        *status = request.status;
    }
    return 0;
}

int askInterrupt(DEVICE_INFO* record, uint32_t vector, uint32_t timeout, uint64_t* result0, uint64_t* result1,
                 uint64_t* result2, uint32_t* status)
{
    if (record == nullptr || record->opened == 0) {
        HW_Log(LogError, CatDriver, "Device not opened");
        return -1;
    }
    if (vector >= record->vectors) {
        HW_Log(LogError, CatDriver, "Vector out of range: %d (max %d)", static_cast<int>(vector),
               static_cast<int>(record->vectors) - 1);
        return -1;
    }
    return noPythonAskInterrupt(record, vector, timeout, result0, result1, result2, status);
}

int cancelInterruptRequests(DEVICE_INFO* record)
{
    if (ioctl(record->node, RevevoCancelInterrupts, 0UL) < 0 && errno != ETIME) {
        HW_Log(LogError, CatDriver, "Cancel interrupt requests failed: %s", std::strerror(errno));
        return -1;
    }
    HW_Log(LogDetail, CatDriver, "Sent the cancel of all interrupt requests");
    return 0;
}
