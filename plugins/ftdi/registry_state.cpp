// The registry's exported data.
#include "registry_state.h"

char* cDeviceNames[64] = {};
uint32_t cDeviceNamesCount = 0;
void* _TESSEL_CONTROL = nullptr;
