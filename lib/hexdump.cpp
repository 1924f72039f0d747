// Hex dump: sixteen bytes a line, with the printable characters beside them.
#include "kv/util.h"
#include "line_text.h"

void hexDump(const uint8_t* bytes, size_t count, const char* prefix, uint32_t baseOffset, int showOffsets)
{
    constexpr size_t perLine = 16;
    for (size_t start = 0; start < count; start += perLine) {
        const size_t inLine = count - start < perLine ? count - start : perLine;
        kvline::LineText line(stdout);
        if (prefix != nullptr) {
            line.put(prefix);
        }
        if (showOffsets) {
            line.hexUpper(baseOffset + static_cast<uint32_t>(start), 8);
            line.put("  ", 2);
        }
        // A short last line keeps the blanks of its missing bytes so its character column lines up.
        for (size_t j = 0; j < perLine; ++j) {
            if (j < inLine) {
                line.hexUpper(bytes[start + j], 2);
                line.put(' ');
            } else {
                line.put("   ", 3);
            }
            if (j == 7 || j == 15) {
                line.put(' ');
            }
        }
        line.put('|');
        for (size_t j = 0; j < inLine; ++j) {
            const uint8_t b = bytes[start + j];
            line.put((b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.');
        }
        line.put("|\n", 2);
    }
}
