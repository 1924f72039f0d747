// Status codes of the library and the tools; each is also a tool's exit status.
#pragma once

enum Status : int {
    StatusOk = 0,
    StatusCommandLine = 1,          // bad command line
    StatusVerdictFail = 2,          // traffic test verdict FAIL
    StatusPluginLoad = 60,          // hardware-interface plug-in not loaded or not bound
    StatusBadArgument = 61,         // bad argument or file content
    StatusHwInterface = 62,         // hardware-interface failure
    StatusSemaphoreTimeout = 63,    // hardware semaphore not acquired in time
    StatusMailbox = 64,             // mailbox or indirect-access failure
    StatusInvalidChoice = 65,
    StatusMdioTimeout = 66,         // MDIO time-out or PHY not found
    StatusFileOpen = 67,            // file error
    StatusEfuseTimeout = 68,        // time-out
    StatusDataError = 69,           // data or verification error
    StatusFwNotStarted = 70,        // firmware not started or unexpected request
    StatusEfuseRead = 71,           // eFuse read, verification or ECC-slot failure
    StatusFwConfigAbsent = 72,      // not supported, not present or not permitted
    StatusLinkFailure = 73,
    StatusDmaAlloc = 74,
    StatusCrypto = 75,
    StatusBootRomCommand = 76,
    StatusPacketCrc = 77,
};
