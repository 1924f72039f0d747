/*
 * Defines the one interface object that every exported entry reaches.
 */
#include "plugin_object.h"

Beaglebone::HWInterface HW_Interface_Object;
