// brisklinkBB's failure record: a flag that the first failure sets and nothing clears while the
// plug-in is loaded, and the text of the latest failure. On the print path a failure is reported as
// an empty line, then "Error: " and the text; a throw that is no std::exception is recorded as
// "Unknown error." and never printed.
#include <cstdio>
#include <exception>

#include "brisklink_api.h"
#include "error_text.h"
#include "failure_guard.h"
#include "layer_failure.h"

namespace {

bool failFlag = false;

void printReport(const char* text)
{
    std::fprintf(stderr, "\nError: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

void storeErrorMessage(const char* text)
{
    failFlag = true;
    if (!keepErrorText(text)) {
        std::fprintf(stderr, "\nError: Out of memory. Couldn't save interface error message:%s\n", text);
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
    }
}

void layerRecordFailure(const char* text, bool print)
{
    storeErrorMessage(text);
    if (print) {
        printReport(text);
    }
}

int HW_Fail(void)
{
    return failFlag ? 1 : 0;
}
