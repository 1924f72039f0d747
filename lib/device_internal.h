// Helpers shared by the device open/close and listing code of the library.
#pragma once

// Plug-ins may hand back null texts; they print as empty ones.
inline const char* textOrEmpty(const char* s) { return s != nullptr ? s : ""; }

// Asks the kernel to remove the USB-serial driver, which would claim the FTDI boards; the result
// does not matter (the module is usually not loaded, or we may not remove it).
void removeFtdiModule();

// True while no device is open in this process.
bool openHandleListEmpty();
