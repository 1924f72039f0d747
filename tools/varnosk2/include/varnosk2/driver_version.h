// The check of the ReDeraZuvezo driver's version text against the version a test needs.
#pragma once

#include <cstdint>

// text is "MAJOR.MINOR" (a newline may end either part; anything after the minor is not looked at),
// each part an unsigned number as the options take them. 0 after "    ReDeraZuvezo ver. : ..." when
// major >= requiredMajor and minor >= requiredMinor, each compared on its own; otherwise
// StatusBadArgument after the version message, or after the parse message when a part is missing or
// is no number.
int driverVersionCheck(const char* text, uint32_t requiredMajor, uint32_t requiredMinor);
