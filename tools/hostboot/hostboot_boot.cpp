// Resets, the boot ROM's start, the boot wait with its data requests, and the firmware start.
#include <cstdio>

#include "hostboot/hostboot.h"
#include "kv/fwshared.h"
#include "kv/regaccess.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// rblStartAfterReset writes 1 here only for a full reset, after the options word has gone to
// ResetControl with bit 0 clear. A plain reset instead writes the options to ResetControl with bit
// 0 set.
constexpr uint32_t FullReset = 0x3000;
constexpr uint32_t ResetControl = 0x3040;   // written: reset control; read: boot status
constexpr uint32_t StartParameter = 0x3048;
constexpr uint32_t ChipReset = 0x3080;
constexpr uint32_t NoAnswer = 0xFFFFFFFF;
// The base wait for the boot ROM's start is 2 s, and the start parameter adds 420 us per unit. For
// example, a parameter of 5000 gives 5000 * 420 + 2000000 us = 4.1 s.
constexpr uint64_t RblStartBaseUs = 2000000;
constexpr uint32_t RblStarted = 1u << 24;
constexpr uint32_t FwStarted = 1u << 31;
constexpr uint32_t FwRequest = 1u << 30;
// This mask covers bits 27, 28, 29 and 31. Any of them set ends the boot wait, and bit 31
// (FwStarted) then decides between success and the not-started error.
constexpr uint32_t BootEndedMask = 0xB8u << 24;
// The wait is 3 s until the first image request is seen. After that it is 33 s, counted from the
// same start, so a hostboot gets about 30 s more.
constexpr uint64_t BootWaitUs = 3000000;
constexpr uint64_t HostBootWaitUs = 33000000;
// hostbootKickstart keeps polling while the elapsed time is at most this, so the firmware gets
// about 30 s to report its PHY ready.
constexpr uint64_t FwBootWaitUs = 29999999;
constexpr uint32_t PollPauseUs = 10000;

// The waits run on the monotonic clock: a change of the wall clock neither ends nor extends them.
uint64_t since(uint64_t start) { return steadyNowUs() - start; }

// The pause between two polls. What was printed goes out first, so that a user behind a pipe sees
// each line when it is printed, and a tool ended during the wait loses none.
void pollPause()
{
    std::fflush(stdout);
    sleepUs(PollPauseUs);
}

// Holds four 4-byte version records, each made of major, minor and then a little-endian 16-bit
// build. The record bytes 03 01 2C 01 read as 3.1.300. The fourth record is not used here.
struct FwVersions {
    uint8_t bytes[16];
    unsigned major(int which) const { return bytes[4 * which]; }
    unsigned minor(int which) const { return bytes[4 * which + 1]; }
    unsigned build(int which) const { return bytes[4 * which + 2] | bytes[4 * which + 3] << 8u; }
};
// These are record indices into FwVersions.bytes, each record being 4 bytes long.
constexpr int Bundle = 0;
constexpr int MacFw = 1;
constexpr int PhyFw = 2;

FwVersions readVersions(DeviceHandle* handle)
{
    FwVersions v = {};
    macMemRead(handle, 0x13004, sizeof v.bytes, v.bytes);
    return v;
}

void printPhyAndBundle(const FwVersions& v)
{
    std::printf("Loaded PHY FW Version: %u.%u.%u (reported by MAC FW)\n", v.major(PhyFw), v.minor(PhyFw), v.build(PhyFw));
    std::printf("Loaded bundle: %u.%u.%u\n", v.major(Bundle), v.minor(Bundle), v.build(Bundle));
}

// Reads the pending request's offset and length (untraced).
void readRequest(DeviceHandle* handle, uint32_t* offset, uint32_t* length)
{
    *offset = macRegRead(handle, 0x0328);
    *length = macRegRead(handle, 0x032C);
}

}  // namespace

int rblStartAfterReset(DeviceHandle* handle, bool fullReset, HostbootFlags flags, int verbosity)
{
    // All ones is a chip that does not answer (as after a chip reset, before the bus is enumerated
    // again), not a start parameter: read as one it would make the wait about 21 days.
    const uint32_t parameter = hostbootRegRead(handle, StartParameter, verbosity);
    // The product is taken in 64 bits, so even a parameter of 0xFFFFFFFE cannot wrap the budget.
    const uint64_t budget = parameter == NoAnswer ? RblStartBaseUs : uint64_t{parameter} * 420 + RblStartBaseUs;
    // Bits 0-1 go to bits 8-9, and Fast, SkipPhyReset and Iti go to bits 10-12, so control equals
    // (flags & 0x1F) << 8. For example, HostbootFromHost | HostbootIti (0x11) gives 0x1100.
    uint32_t control = static_cast<uint32_t>(flags & 3u) << 8;
    control |= (flags & HostbootFast) != 0 ? 0x400u : 0;
    control |= (flags & HostbootSkipPhyReset) != 0 ? 0x800u : 0;
    control |= (flags & HostbootIti) != 0 ? 0x1000u : 0;
    // The warnings appear only at verbosity 2, and the options are written unchanged either way.
    if (verbosity >= 2 && fullReset) {
        if ((flags & HostbootFast) != 0) {
            std::printf("Warning: Fast boot request will be ignored by RBL during full reset\n");
        }
        if ((flags & HostbootSkipPhyReset) != 0) {
            std::printf("Warning: Skip PHY reset request will be ignored during full reset\n");
        }
    }
    if (fullReset) {
        hostbootRegWrite(handle, ResetControl, control, verbosity);
        hostbootRegWrite(handle, FullReset, 1, verbosity);
    } else {
        // Bit 0 is set in the same write, so maintenance (0x02) writes 0x201.
        hostbootRegWrite(handle, ResetControl, control | 1u, verbosity);
    }
    // The budget counts from the reset write, so the time the polls spend on the bus is included.
    const uint64_t start = steadyNowUs();
    for (;;) {
        const uint64_t elapsed = since(start);
        if (elapsed >= budget) {
            std::printf("Error: RBL failed to start after issuing reset\n");
            return StatusFwNotStarted;
        }
        const uint32_t status = hostbootRegRead(handle, ResetControl, verbosity);
        // All ones also has bit 24 set, so it must be excluded, or a silent chip would count as
        // started.
        if (status != NoAnswer && (status & RblStarted) != 0) {
            if (verbosity >= 2) {
                std::printf("RBL initialization duration: %u ms\n", static_cast<unsigned>(elapsed / 1000));
            }
            return StatusOk;
        }
        pollPause();
    }
}

// This is a plain reset with only the maintenance flag, and it is waited for like any other start.
int rblResetToMaintenance(DeviceHandle* handle, int verbosity)
{
    return rblStartAfterReset(handle, false, HostbootMaintenance, verbosity);
}

int hostbootWaitBoot(DeviceHandle* handle, HostbootFlags flags, bool fullReset, const uint8_t* image,
                     uint32_t imageLength, const uint8_t* iti, uint32_t itiLength, int verbosity)
{
    if (int status = rblStartAfterReset(handle, fullReset, flags, verbosity); status != StatusOk) {
        return status;
    }
    const bool haveImage = image != nullptr && imageLength != 0;
    const bool haveIti = iti != nullptr && itiLength != 0;
    // A new start point is taken here, so the boot ROM's own start time is not charged to this
    // wait.
    const uint64_t start = steadyNowUs();
    bool hostBoot = false;
    for (;;) {
        const uint64_t elapsed = since(start);
        if (elapsed >= (hostBoot ? HostBootWaitUs : BootWaitUs)) {
            std::printf("Error: Timeout waiting for bootcode / firmware init\n");
            return StatusEfuseTimeout;
        }
        // Pending is read before status. If that status shows the boot ended, the ended check
        // returns first and the pending request is left unserved.
        const uint32_t pending = hostbootRegRead(handle, 0x0F00, verbosity) & 1u;
        const uint32_t status = hostbootRegRead(handle, ResetControl, verbosity);
        // All ones is a chip that does not answer, never an ended boot.
        if (status != NoAnswer && (status & BootEndedMask) != 0) {
            if ((status & FwStarted) == 0) {
                std::printf("Error: MAC firmware is not started. Reset status = 0x%08x\n", status);
                return StatusFwNotStarted;
            }
            if (verbosity != 0) {
                std::printf("Chip reset completed (boot from %s). Time: %u ms\n", hostBoot ? "host" : "flash",
                            static_cast<unsigned>(since(start) / 1000));
            }
            return StatusOk;
        }
        // A request is served only when status answered, since its bit 30 tells whether the
        // firmware or the boot ROM asked.
        if (pending != 0 && status != NoAnswer) {
            uint32_t offset = 0;
            uint32_t length = 0;
            readRequest(handle, &offset, &length);
            const HostbootRequestType type = hostbootClassifyRequest(offset, length);
            const bool fromFw = (status & FwRequest) != 0;
            int served = StatusOk;
            switch (type) {
            case HostbootRequestUnknown:
                // hostbootClassifyRequest has already printed the message.
                return StatusFwNotStarted;
            case HostbootRequestImage:
                // Hostboot mode starts on the first image request from either side, but only a
                // request from the boot ROM is announced.
                if (!hostBoot) {
                    hostBoot = true;
                    if (!fromFw && verbosity != 0) {
                        std::printf("Starting hostboot (requested by %s)...\n",
                                    (flags & HostbootFromHost) != 0 ? "user" : "RBL");
                    }
                }
                if (!haveImage) {
                    std::printf("Error: %s requested image data from host, but CLX image is not provided\n",
                                fromFw ? "FW" : "RBL");
                    return StatusDataError;
                }
                served = hostbootServeFragment(handle, image, imageLength, offset, length, type, verbosity);
                break;
            case HostbootRequestIti:
                // Init-Time Instructions may be asked for only by the firmware.
                if (!fromFw) {
                    std::printf("Error: Unexpected RBL image data request. Offset: 0x%08X, Length: 0x%08X\n", offset,
                                length);
                    return StatusFwNotStarted;
                }
                if (!haveIti) {
                    std::printf("Error: FW requested Init-Time Instructions, but ITI file is not provided\n");
                    return StatusDataError;
                }
                served = hostbootServeFragment(handle, iti, itiLength, offset, length, type, verbosity);
                break;
            case HostbootRequestCommand:
                std::printf("Error: Unexpected RBL / FW data request. Offset: 0x%08X, Length: 0x%08X\n", offset, length);
                return StatusFwNotStarted;
            }
            if (served != StatusOk) {
                return served;
            }
        }
        // At most one request is served per poll, with a 10 ms pause after each round.
        pollPause();
    }
}

int hostbootKickstart(DeviceHandle* handle, HostbootFlags flags, bool fullReset, const uint8_t* image,
                      uint32_t imageLength, const uint8_t* iti, uint32_t itiLength, bool noWait, int verbosity)
{
    const int booted = hostbootWaitBoot(handle, flags, fullReset, image, imageLength, iti, itiLength, verbosity);
    // With noWait the function stops after the boot wait, without reading versions or waiting for
    // the PHY.
    if (booted != StatusOk || noWait) {
        return booted;
    }
    FwVersions versions = readVersions(handle);
    if (verbosity != 0) {
        std::printf("Loaded MAC FW Version: %u.%u.%u\n", versions.major(MacFw), versions.minor(MacFw), versions.build(MacFw));
    }
    // When the PHY is already healthy, the versions are read again for the PHY and bundle records
    // and the wait is skipped.
    if (fwPhyHealthReady(handle) != 0) {
        versions = readVersions(handle);
        if (verbosity != 0) {
            printPhyAndBundle(versions);
        }
        return StatusOk;
    }
    if (verbosity >= 2) {
        std::printf("Waiting for MAC FW to complete boot and start PHY FW...\n");
    }
    const uint64_t start = steadyNowUs();
    bool ready = false;
    // The health check runs only while time remains, so a timeout leaves ready at the last false
    // result.
    while (since(start) <= FwBootWaitUs && !(ready = fwPhyHealthReady(handle) != 0)) {
        if (hostbootRequestPending(handle) != 0) {
            uint32_t offset = 0;
            uint32_t length = 0;
            readRequest(handle, &offset, &length);
            const HostbootRequestType type = hostbootClassifyRequest(offset, length);
            int served = StatusOk;
            if (type == HostbootRequestUnknown) {
                return StatusFwNotStarted;
            }
            if (type == HostbootRequestImage) {
                // A missing image or ITI buffer is caught by hostbootServeFragment, which prints a
                // message and returns StatusDataError.
                served = hostbootServeFragment(handle, image, imageLength, offset, length, type, verbosity);
            } else if (type == HostbootRequestIti) {
                served = hostbootServeFragment(handle, iti, itiLength, offset, length, type, verbosity);
            } else {
                std::printf("Error: Unexpected FW data request type. Offset: 0x%08X, Length: 0x%08X\n", offset, length);
                return StatusFwNotStarted;
            }
            if (served != StatusOk) {
                return served;
            }
        }
        pollPause();
    }
    if (!ready) {
        std::printf("Error: Timeout waiting for MAC FW to finish boot\n");
        return StatusFwNotStarted;
    }
    if (verbosity >= 2) {
        std::printf("MAC FW finished boot. Time: %u ms\n", static_cast<unsigned>(since(start) / 1000));
    }
    // The versions are read again now that the PHY is reported ready, since the PHY record is
    // filled in by the MAC firmware.
    versions = readVersions(handle);
    if (verbosity != 0) {
        printPhyAndBundle(versions);
    }
    return StatusOk;
}

// The reset is only written, and the function returns at once without waiting for the chip.
void chipResetIssue(DeviceHandle* handle, int verbosity) { hostbootRegWrite(handle, ChipReset, 1, verbosity); }
