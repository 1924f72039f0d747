// The number parser of the register and PHY test tools' options.
#pragma once

#include <cstdint>

// An option's argument as an unsigned 32-bit number: decimal, hexadecimal after "0x", octal after a
// leading "0"; leading blanks and a "+" are taken. StatusBadArgument for a null or empty text, a
// minus sign (also after blanks), a value beyond 32 bits, or characters after the number (the
// number read so far is stored all the same in that last case). Prints nothing: each caller words
// its own message.
int parseUnsignedOption(const char* text, uint32_t* out);

// parseUnsignedOption, and on failure "Error: Failed to parse <what> - '<text>'\n"; its status.
int parseNumberOption(const char* text, const char* what, uint32_t* out);
