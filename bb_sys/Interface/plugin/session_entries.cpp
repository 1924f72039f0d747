/*
 * Each export forwards its arguments unchanged to the matching interface object method and returns
 * that method's result as it is.
 */
#include "session_entries.h"

#include "plugin_object.h"

bool HW_GlobalInterface_setPhySession(Beaglebone::SessionWrapper wrapper)
{
    return HW_Interface_Object.setSession(wrapper);
}

Beaglebone::PhySession* HW_GlobalInterface_getPhySession(const std::string& deviceName, int phyId)
{
    return HW_Interface_Object.getPhySession(deviceName, phyId);
}

// The ignored argument is still passed along rather than dropped.
int HW_GlobalInterface_closePhyID(const std::string& deviceName, int ignored, int phyId)
{
    return HW_Interface_Object.closePhyID(deviceName, ignored, phyId);
}
