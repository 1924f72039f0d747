// The test configuration file ("datapath_config.yml"), read with libyaml's token scanner.
#pragma once

#include "varnosk2/params.h"

// Applies the file's values to the records in place, value by value; values set before a failure
// stay set. 0; StatusFileOpen (67) when the file cannot be opened; StatusBadArgument (61) after the
// message of the first value that fails its check, or of a scanner error. The minimum and maximum
// packet sizes are not compared here: the command line may still change either.
int datapathConfigRead(const char* path, LinkParameters* link, PacketParameters* packets, TrafficParameters* traffic,
                       TxRingContext* tx, RxRingContext* rx);
