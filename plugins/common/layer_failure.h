// The failure record as the generic tier sees it.
//
// The generic tier finds some failures itself (an adapter number outside the routing tables, a PHY
// mailbox or bridge that reports an error). It hands them to the plug-in's failure record through this
// function, which each plug-in's back end defines, so that HW_Fail and HW_Error report them like a
// failing back-end call. print: also write "Error: " and the text on standard error.
#pragma once

void layerRecordFailure(const char* text, bool print);
