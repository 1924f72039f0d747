// Writing juniver2's result so that a failed write never leaves a damaged image behind.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes size bytes to path. A regular file (or a new one) is replaced whole: the bytes go to a new
// file beside it, which is checked, flushed to disk and renamed over path, so that a full disk or a
// failed write leaves path as it was; the new file keeps the old one's mode. Anything else (a device)
// is written in place. Returns 0, or 67 after "Error: Failed to open file - '<path>'" (nothing could be
// created) or "Error: Failed to write file - '<path>'".
int replaceFile(const char* path, const uint8_t* data, size_t size);
