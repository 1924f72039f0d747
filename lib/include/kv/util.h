// Small text, file, clock and MAC-address helpers shared by the library and the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include <vector>

// Real-time clock in microseconds (seconds * 1,000,000 + nanoseconds / 1000).
uint64_t timeNowUs();
// Monotonic clock in microseconds, for waits that a change of the wall clock must not end or extend.
uint64_t steadyNowUs();
// Pauses for the given number of microseconds. Both live in clock.cpp: the library's only seam to
// time, which the fuzz build replaces with a clock that advances instead of waiting.
void sleepUs(uint32_t microseconds);

// The value of a hexadecimal digit, or -1 for any other character.
int hexDigitValue(char c);

// Removes trailing blanks, tabs, newlines, vertical tabs, form feeds and carriage returns in place.
void strTrimRight(char* text);
// 1 when text begins with pattern (an empty pattern always matches), else 0.
int strStartsWith(const char* text, const char* pattern);
// 1 when text is at least as long as pattern and ends with it, else 0.
int strEndsWith(const char* text, const char* pattern);

// Sixteen bytes a line on standard output: optional prefix, optional "%08X  " offset from baseOffset,
// "%02X " per byte with an extra blank after the 8th and 16th, then the printable characters in "|...|".
void hexDump(const uint8_t* bytes, size_t count, const char* prefix, uint32_t baseOffset, int showOffsets);

// Size of an open file in bytes; the file position is kept.
long fileSize(FILE* file);

// Reads a whole file ("rb") into *data: FileReadOk, FileReadOpenFailed when it cannot be opened, or
// FileReadShort when fewer bytes than its size came (or it holds 4 GiB or more); *size is the size
// as an unsigned 32-bit value, for the message.
enum FileReadResult : int { FileReadOk = 0, FileReadOpenFailed = 1, FileReadShort = 2 };
int fileReadWhole(const char* path, std::vector<uint8_t>* data, uint32_t* size);

// Reads one line (newline included) into *buffer, allocating or growing it with malloc/realloc as
// needed and updating *size. Returns the number of characters stored, or -1 at end of file, on a
// missing argument or when growing fails (the old buffer then stays valid). The caller frees *buffer.
ssize_t readLine(char** buffer, size_t* size, FILE* file);

// "aa:bb:cc:dd:ee:ff" into six bytes in text order; 0 or StatusBadArgument (61), writing nothing on
// failure. Each field may have blanks before it and a '+'; the first five hold one or two characters
// of sign and digits, the last any number of digits (a "0x" prefix allowed there only) whose value is
// at most 0xFF. Text after the last field is ignored; a '-' is refused.
int macAddrParse(const char* text, uint8_t out[6]);
// As macAddrParse with the bytes in reverse order (the last field in byte 0).
int macAddrParseReversed(const char* text, uint8_t out[6]);
// macAddrParseReversed, returning 61 or 0.
int macAddrParseReversedCheck(const char* text, uint8_t out[6]);

// Copies a text of at most 24 characters into destination without a terminator; 0, or 61 (copying
// nothing) for a missing text or destination or a longer text.
int strCopyBounded(const char* text, char* destination);
