// fostrel2's capture of the firmware log window and its text destinations.
#pragma once

#include <cstdio>

#include "fostrel2.h"
#include "fwlog.h"

// "Writing text MAC log to '<path>'\n", or "Text MAC log:\n\n" for standard output.
void fwLogPrintTextDestination(const char* textPath);

// Polls the window until Ctrl-C, the time-out or an empty record, appending unseen records to the
// binary log and, with a catalogue, their text to text; the status the program ends with.
int fwLogCapture(const FwLogOptions& options, const FwLogCatalogue* catalogue, FILE* text);

// Whether the firmware restarted between two readings of its heartbeat: a smaller value, unless it
// only wrapped past 0xFFFF (a step of at most 16).
bool fwLogRestarted(uint16_t previous, uint16_t current);
