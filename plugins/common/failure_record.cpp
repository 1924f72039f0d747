// The failure record of a plug-in with an interface object: a sticky flag and the text of the last
// failure, returned by HW_Fail and HW_Error.
#include <cstdio>
#include <exception>

#include "backend_guard.h"
#include "brisklink_api.h"
#include "error_text.h"
#include "layer_failure.h"

namespace {

bool failFlag = false;

void printReport(const char* text)
{
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

void storeErrorMessage(const char* text)
{
    failFlag = true;
    if (!keepErrorText(text)) {
        std::fputs("Out of memory. Couldn't save error message.\n", stderr);
        std::fflush(stderr);
    }
}

void reportCaughtException(bool print)
{
    try {
        throw;
    } catch (const std::exception& e) {
        storeErrorMessage(e.what());
        if (print) {
            printReport(e.what());
        }
    } catch (...) {
        storeErrorMessage("Unknown error.");
        if (print) {
            std::fputs("Unknown error.\n", stderr);
            std::fflush(stderr);
        }
    }
}

void reportFailure(const char* text)
{
    storeErrorMessage(text);
    printReport(text);
}

void layerRecordFailure(const char* text, bool print)
{
    storeErrorMessage(text);
    if (print) {
        printReport(text);
    }
}

void clearFailFlag()
{
    failFlag = false;
}

int HW_Fail(void)
{
    return failFlag ? 1 : 0;
}
