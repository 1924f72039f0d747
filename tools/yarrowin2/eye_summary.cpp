// The eye summary: differences between neighbouring DAC rows, summed over the patterns, smoothed
// vertically and normalised; the open cells around the centre give the width and the height.
#include "eye_summary.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

using Grid = float[EyeDacRows][EyePhaseColumns];

// Six blocks of [300][70]: the four patterns' differences, their sum and its smoothing, all zero.
// The fuzz build keeps one work area and clears it for each summary: a fresh half-megabyte mapping
// per input costs the sanitizer far more than the summary itself.
#ifdef KV_FUZZ_BUILD
Grid* workArea()
{
    static Grid* const work = new (std::nothrow) Grid[6];
    if (work != nullptr) {
        std::memset(work, 0, 6 * sizeof(Grid));
    }
    return work;
}
#endif

int cut(uint32_t value, int limit) { return value > static_cast<uint32_t>(limit) ? limit : static_cast<int>(value); }

}  // namespace

bool eyeSummarize(const EyeScanResult& result, EyeSummary* summary)
{
#ifdef KV_FUZZ_BUILD
    Grid* const work = workArea();
#else
    std::unique_ptr<Grid[]> owned(new (std::nothrow) Grid[6]());
    Grid* const work = owned.get();
#endif
    if (work == nullptr) {
        return false;
    }
    Grid* diff = &work[0];
    Grid& sum = work[4];
    Grid& smooth = work[5];

    const int p = cut(result.patternCount, EyePatterns);
    const int d = cut(result.dacRows, EyeDacRows);
    const int c = cut(result.phaseColumns, EyePhaseColumns);
    const int rows = d - 1;   // D'
    *summary = {p, rows, c, false, 0, 0, 0.0, 0.0};

    if (rows > 1) {
        for (int q = 0; q < p; ++q) {
            for (int r = 0; r <= d - 3; ++r) {
                for (int col = 0; col < c; ++col) {
                    diff[q][r][col] = std::fabs(result.values[q][r][col] - result.values[q][r + 1][col]);
                }
            }
        }
        for (int r = 0; r <= rows - 2; ++r) {
            for (int col = 0; col < c; ++col) {
                float s = 0.0f;
                for (int q = 0; q < p; ++q) {
                    s += diff[q][r][col];
                }
                sum[r][col] = s;
            }
        }
    }
    float largest = 0.0f;
    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < c; ++col) {
            const float above = r + 1 < rows ? sum[r + 1][col] : 0.0f;
            smooth[r][col] = r == 0 ? sum[0][col] : sum[r - 1][col] + sum[r][col] + above;
            if (std::isfinite(smooth[r][col]) && smooth[r][col] > largest) {
                largest = smooth[r][col];
            }
        }
    }
    // Nothing varies (or too few rows to tell): no cell can be told open or closed.
    if (largest <= 0.0f || rows < 1 || c < 1) {
        return true;
    }
    auto open = [&](int r, int col) {
        const float v = smooth[r][col] / largest * 512.0f;
        return std::isfinite(v) && static_cast<int>(v) == 0;
    };
    const int x = (2 * c) / 3;
    const int y = rows / 2;
    int width = 0;
    for (int col = x + 1; col < c - 1 && open(y, col); ++col) {
        ++width;
    }
    for (int col = x; col >= 1 && open(y, col); --col) {
        ++width;
    }
    int height = 0;
    for (int r = y + 1; r < rows - 1 && open(r, x); ++r) {
        ++height;
    }
    for (int r = y; r >= 0 && open(r, x); --r) {
        ++height;
    }
    summary->measured = true;
    summary->width = width;
    summary->height = height;
    summary->widthUi = width * 1.5 / c;
    summary->heightMv = height * 650.0 / rows;
    return true;
}

void eyeSummaryPrint(const EyeSummary& summary)
{
    std::printf("length_pttrn_list %3d, num_dac_steps %3d, num_phs_steps %3d \n", summary.patterns, summary.dacSteps,
                summary.phaseSteps);
    if (!summary.measured) {
        std::printf("Eye width:  n/a\n");
        std::printf("Eye height: n/a\n");
        return;
    }
    std::printf("Eye width:  %3d cells, %10.6f UI\n", summary.width, static_cast<double>(static_cast<float>(summary.widthUi)));
    std::printf("Eye height: %3d cells, %10.6f mV\n", summary.height,
                static_cast<double>(static_cast<float>(summary.heightMv)));
}
