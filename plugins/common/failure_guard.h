// The failure convention of a plug-in's back-end entries: every call into the device side runs inside
// a catch-all; a throw is recorded (and, with print on, reported on standard error) and the entry
// returns its neutral result. No exception leaves the plug-in. Each plug-in defines the record itself
// (what it prints, whether HW_Initialize clears it).
#pragma once

// Records a failure with this text: HW_Fail gives 1, HW_Error the text.
void storeErrorMessage(const char* text);
// Called inside a catch-all handler: records the exception being handled and, with print on, reports
// it on standard error.
void reportCaughtException(bool print);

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
