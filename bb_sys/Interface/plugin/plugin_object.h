// brisklinkBB's one interface object, behind every export; built when the plug-in is loaded and
// destroyed (with its devices and their sessions) when it is unloaded.
#pragma once

#include "interface_object.h"

extern __attribute__((visibility("default"))) Beaglebone::HWInterface HW_Interface_Object;
