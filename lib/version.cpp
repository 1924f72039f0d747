/*
 * Returns the release version and build kernel strings compiled in.
 */
#include "kv/version.h"

const char* kvReleaseVersion() { return KV_VERSION_STRING; }
const char* kvBuildKernel() { return KV_BUILD_KERNEL; }
