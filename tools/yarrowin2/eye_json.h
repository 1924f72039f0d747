// The eye-scan JSON document for the companion script.
#pragma once

#include <cstdio>

#include "eye_scan.h"

struct EyeJsonHeader {
    int phaseStep;
    int dacStep;
    const char* dataMask;
    int statLength;
};

// Writes the document; false when any write failed. Values that are not finite are written as 0.
bool eyeJsonWrite(FILE* stream, const EyeJsonHeader& header, const EyeScanResult& result);
