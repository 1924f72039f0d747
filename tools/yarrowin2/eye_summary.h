// The eye's width and height from a scan's result, as yarrowin2 prints them.
#pragma once

#include "eye_scan.h"

struct EyeSummary {
    int patterns;      // P
    int dacSteps;      // D' = D - 1
    int phaseSteps;    // C
    bool measured;     // false when nothing varies or fewer than two DAC steps: no width or height
    int width;         // cells
    int height;        // cells
    double widthUi;
    double heightMv;
};

// Computes the summary; false when its work buffer cannot be allocated. Counts above the result's
// dimensions are cut to them.
bool eyeSummarize(const EyeScanResult& result, EyeSummary* summary);

// "length_pttrn_list ...", "Eye width: ...", "Eye height: ..." (n/a where nothing was measured).
void eyeSummaryPrint(const EyeSummary& summary);
