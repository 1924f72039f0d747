// The failure record of the object back-end tier, over the guard of failure_guard.h: the interface
// object's throws become the record, printed as "Error: " and the text (or "Unknown error." for a
// throw that is no std::exception); HW_Initialize clears the flag.
#pragma once

#include "failure_guard.h"
#include "hw_interface.h"

// Records a failure the back end finds without a call (an unsupported width), reported as printed.
void reportFailure(const char* text);
// HW_Initialize starts a clean record; the text of the last failure stays readable.
void clearFailFlag();
