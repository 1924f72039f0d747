// The access trace log: one comma-separated row per device access, written to a stream the host
// chooses. While no stream is set every row function returns at once.
#include <cstdarg>
#include <cstdio>

#include "brisklink_layer.h"

// The stream every row goes to. While it is null, logging is off, and each function below returns
// without writing anything.
FILE* HW_log = nullptr;
// Set to 1 only by HW_EnableLogging, for a stream the host handed over. HW_DisableLogging reads it
// to decide whether to close the stream.
int loggingToFile = 0;

namespace {

// Level and category of the rows; HW_Log accepts them and does not use them.
constexpr int RowLevel = 4;
constexpr int RowCategory = 2;

// Gives the %016llX conversions the unsigned long long they expect, because uint64_t may be a
// different integer type on some platforms.
unsigned long long wide(uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

}  // namespace

void HW_Log(int level, int category, const char* format, ...)
{
    (void)level;
    (void)category;
    // HW_Log checks the stream itself, so a caller that skips the null test still writes nothing
    // while logging is off.
    if (HW_log == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    // There is no flush here, unlike HW_LogMsg, so rows can sit in the stream's buffer until a
    // later flush or close.
    std::vfprintf(HW_log, format, args);
    va_end(args);
}

void HW_LogMsg(const char* text)
{
    if (HW_log == nullptr) {
        return;
    }
    // The line end and the flush are added here, so a message shows at once even while register
    // rows are still running on.
    std::fputs(text, HW_log);
    std::fputc('\n', HW_log);
    std::fflush(HW_log);
}

void HW_Logging_WriteColumnHeaders(void)
{
    if (HW_log == nullptr) {
        return;
    }
    // Six column names, each followed by a comma. The MDIO rows fill these columns in this order.
    std::fputs("adapter,phy,op,mmd,address,value,\n", HW_log);
}

// There is nothing to set up, because the whole logging state is the two globals above.
void HW_Logging_Initialize(void)
{
}

void HW_DisableLogging(int closeStream)
{
    // Only a stream the host handed over is ours to close; standard output and error never are.
    if (closeStream != 0 && HW_log != nullptr && loggingToFile == 1) {
        std::fclose(HW_log);
    }
    // Both globals are cleared even when nothing was closed, so the next enable always starts from
    // the off state.
    loggingToFile = 0;
    HW_log = nullptr;
}

void HW_EnableLoggingStdout(void)
{
    // Passing 0 leaves a host-handed stream open. Switching to standard output only drops that
    // stream and does not close it.
    HW_DisableLogging(0);
    HW_log = stdout;
    loggingToFile = 0;
    // Every enable writes a fresh header, so each stream that gets rows also starts with the
    // column names.
    HW_Logging_WriteColumnHeaders();
}

void HW_EnableLoggingStderr(void)
{
    HW_DisableLogging(0);
    HW_log = stderr;
    loggingToFile = 0;
    HW_Logging_WriteColumnHeaders();
}

void HW_EnableLogging(FILE* stream)
{
    HW_DisableLogging(0);
    HW_log = stream;
    // Marks the stream as the host's, so a later HW_DisableLogging with a nonzero argument closes
    // it.
    loggingToFile = 1;
    HW_Logging_WriteColumnHeaders();
}

// ---- MDIO rows: six columns and a line end ----

void HW_Logging_MDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (HW_log != nullptr) {
        // For adapter 0, PHY 1, MMD 0x1E, register 0x200 and value 1, this writes
        // "0,1,MW,1E,0200,0001". The widths are minimums, so larger values print more digits.
        HW_Log(RowLevel, RowCategory, "%u,%u,MW,%02X,%04X,%04X\n", adapter, phy, mmd, reg, value);
    }
}

void HW_Logging_MDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,MR,%02X,%04X,%04X\n", adapter, phy, mmd, reg, value);
    }
}

void HW_Logging_BlockMDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,AW,%02X,%04X,%04X\n", adapter, phy, mmd, reg, value);
    }
}

void HW_Logging_BlockMDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    if (HW_log != nullptr) {
        // A queued read has no value yet, so the value column stays empty. The value appears later
        // in an AF row.
        HW_Log(RowLevel, RowCategory, "%u,%u,AR,%02X,%04X,\n", adapter, phy, mmd, reg);
    }
}

void HW_Logging_BlockMDIOFetch(uint32_t adapter, uint32_t phy, uint32_t unused1, uint32_t unused2,
                               uint32_t unused3, uint32_t value)
{
    (void)unused1;
    (void)unused2;
    (void)unused3;
    if (HW_log != nullptr) {
        // A fetch row leaves the MMD and address columns empty and ignores the three unused
        // arguments.
        HW_Log(RowLevel, RowCategory, "%u,%u,AF,,,%04X\n", adapter, phy, value);
    }
}

// ---- Register rows: no line end, the next row runs on ----

void HW_Logging_Write32(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    if (HW_log != nullptr) {
        // Register rows have no line end. Consecutive rows share one line unless something else,
        // such as HW_LogMsg, writes a newline.
        HW_Log(RowLevel, RowCategory, "%u,%u,MW,%06X,%08X", adapter, phy, address, value);
    }
}

void HW_Logging_Read32(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,MR,%06X,%08X", adapter, phy, address, value);
    }
}

void HW_Logging_BlockWrite32(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,AW,%06X,%08X", adapter, phy, address, value);
    }
}

void HW_Logging_BlockRead32(uint32_t adapter, uint32_t phy, uint32_t address)
{
    if (HW_log != nullptr) {
        // The MMD column stays empty, and the address is printed with at least two hex digits, not
        // the six used by the other register rows.
        HW_Log(RowLevel, RowCategory, "%u,%u,AR,,%02X,", adapter, phy, address);
    }
}

void HW_Logging_BlockFetch32(uint32_t adapter, uint32_t phy, uint32_t unused1, uint32_t unused2, uint32_t value)
{
    (void)unused1;
    (void)unused2;
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,AF,,,%08X", adapter, phy, value);
    }
}

void HW_Logging_Write64(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    if (HW_log != nullptr) {
        // The 64-bit value goes through wide and always prints at least 16 hex digits.
        HW_Log(RowLevel, RowCategory, "%u,%u,MW,%06X,%016llX", adapter, phy, address, wide(value));
    }
}

void HW_Logging_Read64(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,MR,%06X,%016llX", adapter, phy, address, wide(value));
    }
}

void HW_Logging_BlockWrite64(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,AW,%06X,%016llX", adapter, phy, address, wide(value));
    }
}

void HW_Logging_BlockRead64(uint32_t adapter, uint32_t phy, uint32_t address)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,AR,,%02X,", adapter, phy, address);
    }
}

void HW_Logging_BlockFetch64(uint32_t adapter, uint32_t phy, uint32_t unused1, uint32_t unused2, uint64_t value)
{
    (void)unused1;
    (void)unused2;
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,%u,AF,,,%016llX", adapter, phy, wide(value));
    }
}

// ---- Configuration-space rows: no PHY column ----

void HW_Logging_MacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value)
{
    if (HW_log != nullptr) {
        // Configuration rows carry the adapter, the op, the offset, the mask and the value.
        // Offset, mask and value are printed as 8 hex digits each.
        HW_Log(RowLevel, RowCategory, "%u,CW,%08X,%08X,%08X", adapter, offset, mask, value);
    }
}

void HW_Logging_MacConfigSpaceRead(uint32_t adapter, uint32_t offset, uint32_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,CR,%08X,%08X", adapter, offset, value);
    }
}

void HW_Logging_BlockMacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value)
{
    if (HW_log != nullptr) {
        HW_Log(RowLevel, RowCategory, "%u,ACW,%08X,%08X,%08X", adapter, offset, mask, value);
    }
}

void HW_Logging_BlockMacConfigSpaceRead(uint32_t adapter, uint32_t offset)
{
    if (HW_log != nullptr) {
        // A queued configuration read has no value yet, so the row ends with an empty column.
        HW_Log(RowLevel, RowCategory, "%u,ACR,%08X,", adapter, offset);
    }
}
