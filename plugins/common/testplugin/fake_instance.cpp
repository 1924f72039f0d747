// The interface object of the test plug-in: the fake, exported under its plain name as every
// plug-in's interface object is.
#include "fake_interface.h"

HwInterface& HW_Interface_Object = fakeInterface();
