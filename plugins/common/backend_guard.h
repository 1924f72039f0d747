// The failure convention of the object back-end tier: every call of the interface object runs inside
// a catch-all; a throw is recorded (and, with print on, reported on standard error) and the entry
// returns its neutral result. No exception leaves the plug-in.
#pragma once

#include "hw_interface.h"

// Records a failure with this text: HW_Fail gives 1 until the next HW_Initialize, HW_Error the text.
void storeErrorMessage(const char* text);
// Called inside a catch-all handler: records the exception being handled and, with print on, writes
// "Error: " and its text (or "Unknown error." for a throw that is no std::exception) on standard error.
void reportCaughtException(bool print);
// Records a failure the back end finds without a call (an unsupported width), reported as printed.
void reportFailure(const char* text);
// HW_Initialize starts a clean record; the text of the last failure stays readable.
void clearFailFlag();

constexpr bool Silent = false;
constexpr bool Print = true;

template <typename Result, typename Call>
Result guarded(bool print, Result failure, Call call) noexcept
{
    try {
        return call();
    } catch (...) {
        reportCaughtException(print);
        return failure;
    }
}

template <typename Call>
void guardedVoid(bool print, Call call) noexcept
{
    try {
        call();
    } catch (...) {
        reportCaughtException(print);
    }
}
