// The eye summary of arbitrary results: any counts (cut to the result's dimensions) and any values,
// NaN and infinities among them; the width and height stay within the grid and are finite.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "eye_summary.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t Interesting[] = {0, 1, 2, 3, 4, 5, 53, 70, 71, 256, 299, 300, 301, 0xFFFFFFFF};
    FuzzInput in(data, size, Interesting, sizeof Interesting / sizeof Interesting[0]);
    static std::unique_ptr<EyeScanResult> result(new EyeScanResult());
    std::memset(result.get(), 0, sizeof *result);
    result->patternCount = in.number();
    result->dacRows = in.number();
    result->phaseColumns = in.number();
    // The rest paints values: (pattern, row, column, value) records.
    while (!in.done()) {
        const uint32_t p = in.byte() % EyePatterns;
        const uint32_t r = in.number() % EyeDacRows;
        const uint32_t c = in.byte() % EyePhaseColumns;
        uint32_t bits = in.number();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        result->values[p][r][c] = v;
    }
    EyeSummary s;
    if (!eyeSummarize(*result, &s)) {
        return 0;
    }
    if (s.measured && (s.width < 0 || s.width > EyePhaseColumns || s.height < 0 || s.height > EyeDacRows ||
                       !std::isfinite(s.widthUi) || !std::isfinite(s.heightMv))) {
        std::abort();
    }
    return 0;
}
