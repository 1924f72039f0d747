// The release's version string and the kernel of the build host, printed by every tool.
#pragma once

const char* kvReleaseVersion();
const char* kvBuildKernel();
