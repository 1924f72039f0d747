// The text of a plug-in's latest failure, which HW_Error returns: a heap copy, null before the first
// failure, freed when the plug-in is unloaded.
#pragma once

// Keeps a copy of the text in place of the last one; false when no memory was available, in which
// case the last text is dropped as well and HW_Error gives null.
bool keepErrorText(const char* text);
// Drops the kept text: HW_Error gives null, as before the first failure.
void dropErrorText();
