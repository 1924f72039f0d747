// fostrel2's firmware log: the message catalogue, the record walk and the decoding into text.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

// Argument type codes of a catalogue entry; a code above 6 is reported when a record uses it.
enum FwLogArgType : long {
    FwLogArgU8 = 0,
    FwLogArgU16 = 1,
    FwLogArgU32 = 2,
    FwLogArgString = 3,
    FwLogArgIpv4 = 4,
    FwLogArgMac = 5,
    FwLogArgIpv6 = 6,
};

struct FwLogMsgInfo {
    char name[33];
    char fmt[257];
    std::vector<long> args;   // type codes in order
};

using FwLogMsgList = std::vector<FwLogMsgInfo>;

struct FwLogCatalogue {
    FwLogMsgList shortList;   // ID bit 10 = 0
    FwLogMsgList longList;    // ID bit 10 = 1
};

// The catalogue named when none is given; looked up beside the program.
constexpr const char* FwLogDefaultCatalogue = "mdbgconstants.yaml";

// Loads a YAML catalogue; 0, or 61 (bad content, its message printed) or 67 (not opened). A failed
// load leaves the entries read so far.
int fwLogCatalogueLoad(const char* path, FwLogCatalogue* catalogue);
// The same from bytes in memory (the fuzzer's entry); name is only for messages.
int fwLogCatalogueLoadBytes(const uint8_t* data, size_t size, FwLogCatalogue* catalogue);
const FwLogMsgInfo* fwLogCatalogueFind(const FwLogMsgList& list, uint32_t index);
void fwLogCatalogueListFree(FwLogMsgList* list);

// Whether a format's conversions fit the argument types in order: "%%", or d i u x X o c (flags,
// width, precision, hh/h/l/ll) for codes 0-2, s for 3-6, anything but n for codes above 6 (such a
// record is refused before printing). No "*", no "n$", no conversion beyond the arguments, no width
// or precision above 255.
bool fwLogFormatFits(const char* fmt, const std::vector<long>& args);

// Set by Ctrl-C, by the capture's time-out and by the decoder on an empty record.
extern volatile sig_atomic_t fwLogStop;

// Emits every record of the buffer whose TR number is greater than last (-1: all of them), oldest
// first: writes its bytes to the binary log (when given) and its text to the text output (when a
// catalogue and an output are given). Returns the TR number emitted last, last when none, 0 after an
// empty record.
int32_t fwLogDecodeBuffer(const uint8_t* data, uint32_t length, int32_t last, const FwLogCatalogue* catalogue,
                          FILE* binaryLog, FILE* text);
