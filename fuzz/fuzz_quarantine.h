// A smaller sanitizer quarantine for the fuzz targets whose inputs allocate and free much. The default
// quarantine holds 256 MB of freed blocks before any is reused, so nearly every allocation lands on
// memory untouched for a long while, and the page faults and cache misses cost more than the input's
// own work. 16 MB still holds what many inputs free, so a use after free within an input, or from one
// input into the next, is still caught. ASAN_OPTIONS given on the command line still win.
#pragma once

#ifdef KV_FUZZ_BUILD
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif
