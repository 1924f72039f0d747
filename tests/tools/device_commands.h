// kvlib's commands that run one library operation on an open device or on files.
#pragma once

#include "kv/device.h"

// argv[0] is the command. Both return the operation's status, or -1 for an unknown command or bad
// arguments.
int deviceCommand(DeviceHandle* handle, int argc, char** argv);
int fileCommand(int argc, char** argv);
