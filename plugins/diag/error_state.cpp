// The exported error state: HW_ErrorFlag and the text of the last failure, which HW_Fail and
// HW_Error return, and the hook through which the shared layer records its own failures.
#include <cstdarg>
#include <cstdio>

#include "diag_internal.h"
#include "layer_failure.h"

int HW_ErrorFlag = 0;
char HW_ErrorMessage[DIAG_ERROR_MESSAGE_SIZE];

void clearError()
{
    HW_ErrorFlag = 0;
    HW_ErrorMessage[0] = '\0';
}

void setError(int flag, const char* text)
{
    HW_ErrorFlag = flag;
    std::snprintf(HW_ErrorMessage, sizeof HW_ErrorMessage, "%s", text);
}

void setErrorf(int flag, const char* format, ...)
{
    HW_ErrorFlag = flag;
    va_list args;
    va_start(args, format);
    std::vsnprintf(HW_ErrorMessage, sizeof HW_ErrorMessage, format, args);
    va_end(args);
}

void failLogged(const char* text)
{
    setError(1, text);
    HW_Log(LogError, CatInterface, "%s", HW_ErrorMessage);
}

void failWithStatus(const char* text, uint32_t status)
{
    setError(1, text);
    HW_Log(LogError, CatInterface, "%s. Status 0x%08X", HW_ErrorMessage, status);
}

// The PHY routes of the shared layer report here; brisklinkPCI writes its diagnostics to the trace.
void layerRecordFailure(const char* text, bool print)
{
    setError(1, text);
    if (print) {
        HW_Log(LogError, CatInterface, "%s", HW_ErrorMessage);
    }
}

int HW_Fail(void)
{
    return HW_ErrorFlag;
}

const char* HW_Error(void)
{
    return HW_ErrorMessage;
}
