// brisklinkFTDI's interface object: the one registry, made when the plug-in is loaded and destroyed
// when it is unloaded.
#include "tessel_control.h"

namespace {

TesselControl registryInstance;

}  // namespace

HwInterface& HW_Interface_Object = registryInstance;
