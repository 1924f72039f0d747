// The JSON document: fixed indentation of 4 blanks a level, one DAC row a line, values "%.6f". The
// tools never set a locale, so the numbers are written in the C locale whatever the user's is.
#include "eye_json.h"

#include <cmath>

namespace {

// Clamps a count from the result to the size of its fixed array, so the loops below never index
// past it. The comparison is done in unsigned, so any count above the limit gives the limit: a
// dacRows of 350 against EyeDacRows 300 writes 300 rows.
int cut(uint32_t value, int limit) { return value > static_cast<uint32_t>(limit) ? limit : static_cast<int>(value); }

}  // namespace

bool eyeJsonWrite(FILE* stream, const EyeJsonHeader& header, const EyeScanResult& result)
{
    bool ok = true;
    // A negative return from fprintf marks a failed write; once ok is false it stays false for the
    // rest of the document.
    auto put = [&](int written) { ok = ok && written >= 0; };
    const int patterns = cut(result.patternCount, EyePatterns);
    const int rows = cut(result.dacRows, EyeDacRows);
    const int columns = cut(result.phaseColumns, EyePhaseColumns);

    put(std::fprintf(stream, "{\n"));
    put(std::fprintf(stream, "    \"phs_step\": %i,\n", header.phaseStep));
    put(std::fprintf(stream, "    \"dac_step\": %i,\n", header.dacStep));
    put(std::fprintf(stream, "    \"data_msk\": \"%s\",\n", header.dataMask));
    put(std::fprintf(stream, "    \"stat_len\": %i,\n", header.statLength));
    put(std::fprintf(stream, "    \"rate_rx\": %i,\n", static_cast<int>(result.rateRx)));
    put(std::fprintf(stream, "    \"byp_rx\": %i,\n", static_cast<int>(result.bypRx)));
    put(std::fprintf(stream, "    \"pttrn_list\": ["));
    for (int p = 0; p < patterns; ++p) {
        put(std::fprintf(stream, p == 0 ? "%i" : ", %i", static_cast<int>(result.patterns[p])));
    }
    put(std::fprintf(stream, "],\n"));
    put(std::fprintf(stream, "    \"m_eye_vals\": [\n"));
    // The value matrix stops at the first failed write, so a broken stream does not go on through
    // up to 4 × 300 × 70 values.
    for (int p = 0; p < patterns && ok; ++p) {
        put(std::fprintf(stream, "        [\n"));
        for (int r = 0; r < rows; ++r) {
            put(std::fprintf(stream, "            ["));
            for (int c = 0; c < columns; ++c) {
                const float v = result.values[p][r][c];
                // JSON has no literal for NaN or infinity, so those become 0.0; the float is
                // widened to double as printf-style functions expect.
                put(std::fprintf(stream, c == 0 ? "%.6f" : ", %.6f", std::isfinite(v) ? static_cast<double>(v) : 0.0));
            }
            // The last row and the last pattern get no trailing comma, which keeps the arrays
            // valid JSON.
            put(std::fprintf(stream, r + 1 < rows ? "],\n" : "]\n"));
        }
        put(std::fprintf(stream, p + 1 < patterns ? "        ],\n" : "        ]\n"));
    }
    put(std::fprintf(stream, "    ]\n"));
    put(std::fprintf(stream, "}\n"));
    // Buffered output may fail only when flushed, so the result also needs a successful fflush and
    // a clear error flag.
    return ok && std::fflush(stream) == 0 && std::ferror(stream) == 0;
}
