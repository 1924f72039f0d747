// The JSON's destination: standard output, or a temporary file beside the named one that replaces
// it only once everything was written, so that a failed or stopped run leaves the old file as it was.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
    const char* target;    // nullptr: standard output
    std::string temporary;
    FILE* stream;
};

// Creates the temporary file (or takes standard output); false when it cannot be created.
bool outputOpen(const char* target, OutputFile* out);
// Closes and renames the temporary file over the target; false when a write, the close or the
// rename failed (the temporary file is then removed).
bool outputCommit(OutputFile* out);
// Closes and removes the temporary file; the target is left as it was.
void outputDiscard(OutputFile* out);
// The name the messages give: the target, or "stdout".
const char* outputName(const OutputFile& out);
