// Hex dump: sixteen bytes a line, with the printable characters beside them.
#include "kv/util.h"

void hexDump(const uint8_t* bytes, size_t count, const char* prefix, uint32_t baseOffset, int showOffsets)
{
    constexpr size_t perLine = 16;
    for (size_t start = 0; start < count; start += perLine) {
        const size_t inLine = count - start < perLine ? count - start : perLine;
        if (prefix != nullptr) {
            std::fputs(prefix, stdout);
        }
        if (showOffsets) {
            std::printf("%08X  ", static_cast<unsigned>(baseOffset + static_cast<uint32_t>(start)));
        }
        // A short last line keeps the blanks of its missing bytes so its character column lines up.
        for (size_t j = 0; j < perLine; ++j) {
            if (j < inLine) {
                std::printf("%02X ", static_cast<unsigned>(bytes[start + j]));
            } else {
                std::fputs("   ", stdout);
            }
            if (j == 7 || j == 15) {
                std::fputc(' ', stdout);
            }
        }
        char column[perLine + 1];
        for (size_t j = 0; j < inLine; ++j) {
            const uint8_t b = bytes[start + j];
            column[j] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
        }
        column[inLine] = '\0';
        std::printf("|%s|\n", column);
    }
}
