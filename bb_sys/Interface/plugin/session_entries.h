// The session functions of brisklinkBB, for a program of the same process that works with board
// sessions itself and is built against the plug-in's classes. They have no handler: the plug-in's
// exceptions reach the caller.
#pragma once

#include <string>

#include "phy_session.h"

#pragma GCC visibility push(default)
// Adopts the caller's open session as the session of its PHY on the device of its board name.
bool HW_GlobalInterface_setPhySession(Beaglebone::SessionWrapper wrapper);
// The session of that PHY of the device, opened on demand; the plug-in keeps owning it.
Beaglebone::PhySession* HW_GlobalInterface_getPhySession(const std::string& deviceName, int phyId);
// Closes and frees the PHY's session: 1 when one was closed, 0 otherwise (also for an unlisted name).
int HW_GlobalInterface_closePhyID(const std::string& deviceName, int ignored, int phyId);
#pragma GCC visibility pop
