// The channel layer's reads, writes and settings, on libftdi1.
#include <ftdi.h>
#include <libusb.h>

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ftchan_internal.h"

namespace {

constexpr size_t DrainSize = 65536;
// How long a write may take before it counts as held up by unread replies: a chip that takes the
// bytes finishes a write of the plug-in's sizes well within it.
constexpr long WriteSliceUs = 1000;

// Microseconds: a time-out counted in whole milliseconds could end up to one early.
int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whatever the IN endpoint has now goes to the receive queue; false on a USB failure.
bool drain(FtChannel& channel)
{
    channel.scratch.resize(DrainSize);
    const int got = ftdi_read_data(channel.context, channel.scratch.data(), static_cast<int>(DrainSize));
    if (got < 0) {
        return false;
    }
    if (channel.receivedAt == channel.received.size()) {
        channel.received.clear();
        channel.receivedAt = 0;
    }
    channel.received.insert(channel.received.end(), channel.scratch.begin(), channel.scratch.begin() + got);
    return true;
}

FT_STATUS status(int libftdiResult)
{
    return libftdiResult < 0 ? FT_IO_ERROR : FT_OK;
}

}  // namespace

#define KV_CHANNEL_OR_RETURN(handle)                                  \
    std::lock_guard<std::recursive_mutex> guard(ftchan::lock());      \
    FtChannel* channel = ftchan::channel(handle);                     \
    if (channel == nullptr) {                                         \
        return FT_INVALID_HANDLE;                                     \
    }

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD length, DWORD* received)
{
    KV_CHANNEL_OR_RETURN(handle)
    if (received == nullptr || (buffer == nullptr && length > 0)) {
        return FT_INVALID_PARAMETER;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    DWORD n = 0;
    const size_t queued = std::min<size_t>(length, channel->received.size() - channel->receivedAt);
    if (queued > 0) {
        std::memcpy(out, channel->received.data() + channel->receivedAt, queued);
        channel->receivedAt += queued;
        n = static_cast<DWORD>(queued);
    }
    const int64_t start = nowUs();
    while (n < length) {
        const int got = ftdi_read_data(channel->context, out + n, static_cast<int>(length - n));
        if (got < 0) {
            *received = n;
            return FT_IO_ERROR;
        }
        n += static_cast<DWORD>(got);
        if (n < length && nowUs() - start >= int64_t{channel->readTimeout} * 1000) {
            break;   // timed out: the bytes received so far, status FT_OK
        }
    }
    *received = n;
    return FT_OK;
}

// The write runs as an asynchronous transfer and is left to finish first: the replies it causes
// wait in the chip until FT_Read asks for them, and a read of exactly the bytes due ends as soon as
// they are there. Draining the IN endpoint meanwhile would end every exchange on the chip's
// latency timer (a read only ends early when its buffer is full). Only a write that is still going
// after a slice drains the IN endpoint into the receive queue, as the D2XX driver's receive task
// would: a chip whose reply buffer is full takes no more commands until it is read.
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD length, DWORD* written)
{
    KV_CHANNEL_OR_RETURN(handle)
    if (written == nullptr || (buffer == nullptr && length > 0)) {
        return FT_INVALID_PARAMETER;
    }
    *written = 0;
    if (length == 0) {
        return FT_OK;
    }
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(buffer));
    ftdi_transfer_control* transfer = ftdi_write_data_submit(channel->context, bytes, static_cast<int>(length));
    if (transfer == nullptr) {
        return FT_IO_ERROR;
    }
    int lastOffset = 0;
    int64_t progressAt = nowUs();
    for (;;) {
        timeval slice{0, WriteSliceUs};
        bool ok = libusb_handle_events_timeout_completed(channel->context->usb_ctx, &slice, &transfer->completed) >= 0;
        if (ok && transfer->completed != 0) {
            break;
        }
        if (ok && !channel->inTaskStopped) {
            ok = drain(*channel);
        }
        if (transfer->offset != lastOffset) {
            lastOffset = transfer->offset;
            progressAt = nowUs();
        }
        if (!ok || nowUs() - progressAt > int64_t{channel->writeTimeout} * 1000) {
            const int done = transfer->offset;
            timeval tv{1, 0};
            ftdi_transfer_data_cancel(transfer, &tv);
            *written = static_cast<DWORD>(done);
            return ok ? FT_OK : FT_IO_ERROR;   // a write that timed out reports what went out
        }
    }
    const int done = ftdi_transfer_data_done(transfer);
    if (done < 0) {
        return FT_IO_ERROR;
    }
    *written = static_cast<DWORD>(done);
    return FT_OK;
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle)
{
    KV_CHANNEL_OR_RETURN(handle)
    channel->received.clear();
    channel->receivedAt = 0;
    return status(ftdi_usb_reset(channel->context));
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask)
{
    KV_CHANNEL_OR_RETURN(handle)
    if ((mask & FT_PURGE_RX) != 0) {
        channel->received.clear();
        channel->receivedAt = 0;
        if (ftdi_tciflush(channel->context) < 0) {
            return FT_IO_ERROR;
        }
    }
    if ((mask & FT_PURGE_TX) != 0 && ftdi_tcoflush(channel->context) < 0) {
        return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode)
{
    KV_CHANNEL_OR_RETURN(handle)
    return status(ftdi_set_bitmode(channel->context, mask, mode));
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR milliseconds)
{
    KV_CHANNEL_OR_RETURN(handle)
    return ftdi_set_latency_timer(channel->context, milliseconds) < 0 ? FT_INVALID_PARAMETER : FT_OK;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout)
{
    KV_CHANNEL_OR_RETURN(handle)
    channel->readTimeout = readTimeout;
    channel->writeTimeout = writeTimeout;
    // The USB transfers below need a limit of their own; a layer time-out of 0 polls once.
    channel->context->usb_read_timeout = static_cast<int>(std::max<ULONG>(readTimeout, 1));
    channel->context->usb_write_timeout = static_cast<int>(std::max<ULONG>(writeTimeout, 1));
    return FT_OK;
}

FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize)
{
    KV_CHANNEL_OR_RETURN(handle)
    if (inTransferSize < 64 || outTransferSize < 64 || inTransferSize > 65536 || outTransferSize > 65536) {
        return FT_INVALID_PARAMETER;
    }
    return status(ftdi_read_data_set_chunksize(channel->context, inTransferSize) < 0
                      ? -1
                      : ftdi_write_data_set_chunksize(channel->context, outTransferSize));
}

FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar, UCHAR errorEnable)
{
    KV_CHANNEL_OR_RETURN(handle)
    if (ftdi_set_event_char(channel->context, eventChar, eventEnable) < 0) {
        return FT_IO_ERROR;
    }
    return status(ftdi_set_error_char(channel->context, errorChar, errorEnable));
}

FT_STATUS FT_StopInTask(FT_HANDLE handle)
{
    KV_CHANNEL_OR_RETURN(handle)
    channel->inTaskStopped = true;
    return FT_OK;
}

FT_STATUS FT_RestartInTask(FT_HANDLE handle)
{
    KV_CHANNEL_OR_RETURN(handle)
    channel->inTaskStopped = false;
    return FT_OK;
}
