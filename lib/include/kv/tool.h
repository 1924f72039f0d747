// What every tool shares: the banner, the family keyword of -t, the head of the usage text, the
// message for a stray word, the open that is closed again even when it fails, and the option table
// that drives both the parser and the option lines of the help text. A tool whose own rules differ
// (a banner only for some actions, its own -t text) skips or replaces the helper concerned.
#pragma once

#include <getopt.h>
#include <signal.h>

#include <cstddef>

#include "kv/device.h"

// What a tool's option parser returns when it has printed the help text: the tool ends with 0.
constexpr int ToolHelpShown = -1;

// "<name> <release>\n\n", the first thing a tool prints.
void toolPrintBanner(const char* name);

// The family of a -t keyword (all upper or all lower case); any other word prints
// "Error: Unrecognized HW Interface type - '<word>'\n" and gives StatusCommandLine.
int toolParseFamily(const char* keyword, DeviceFamily* family);

// "Built on kernel: <build host's kernel>\n\n<description>\n\n", the head of every usage text.
void toolPrintUsageHeader(const char* description);

// The help lines of -h, -d and -t, the option column padded to width (10 in most tools); families
// is the list their last lines name (a tool that opens only some families names those).
void toolPrintDeviceHelp(int width = 10, const char* families = "PCI, J3, DIAG");

// "<program>: unrecognized argument '<word>'\n"; gives StatusCommandLine.
int toolRejectArgument(const char* program, const char* word);

// devOpen; a failed open is closed all the same (a first open may have loaded the plug-in), and its
// status is what the tool ends with.
int toolOpenDevice(const char* name, DeviceFamily family, DeviceHandle* handle);

// Every signal whose default action ends the process (but SIGKILL, SIGSTOP and the faults), and Ctrl-Z's
// SIGTSTP, held from toolHoldSignals to toolReleaseSignals, in whichever thread it arrives, a plug-in's
// own threads too: a signal sent meanwhile waits, cuts no wait short, and takes its effect at the
// release (after standard output is flushed). For what must never stop half-way, such as a burn under
// programming power. Outside a hold such a signal ends or stops the process at once, as its default
// action does. A held stop that a SIGCONT follows is forgotten while SIGCONT's action is the default or
// ignored. A SIGCONT handler of the process's own is left in place, so the hold cannot see that SIGCONT:
// the stop then takes effect at the release. SIGTTOU and SIGTTIN cannot stop the tool during a hold,
// whichever thread takes them and wherever they come from (a line of the tool's own at a terminal that
// stops background output, another process of its job doing so, kill): the holding thread blocks them, a
// plug-in's own threads block them for their whole life, and so does libusb's event thread, whose
// contexts the FTDI plug-in makes under the same guard, so that the lines of all go out to such a
// terminal; for a thread nobody can list, the hold sets both to be ignored where their action is the
// default. One that a thread which does not block it takes during the hold is dropped. One that every
// thread blocks waits: the release puts back the action it found before it restores the mask, so that
// this stop takes effect at the release (after standard output is flushed; for a burn, with the power
// off), as a held Ctrl-Z does and as it would have outside the hold, rather than be dropped as an
// ignored signal at the unblocking; `fg`, `bg` or a SIGCONT lets the tool go on. One that the mask the
// hold found kept pending is pending again after it.
struct ToolHeldSignals {
    sigset_t previous;
    bool active = false;
};
void toolHoldSignals(ToolHeldSignals* held);   // harmless when already held
// Whether a signal came during the hold that will end the tool at the release (one that is ignored,
// such as nohup's SIGHUP, caught by someone else, or blocked in the mask the hold found does not count:
// the release leaves that one pending, as the caller's mask asks). A stop ends nothing: never counted.
bool toolHeldSignalWaiting(const ToolHeldSignals* held);
void toolReleaseSignals(ToolHeldSignals* held);   // harmless when nothing is held

// One row of a tool's option table.
struct ToolOption {
    const char* name;   // long name, as getopt_long(_only) matches it
    int hasArg;         // no_argument or required_argument
    int key;            // what the parser returns for it
    const char* help;   // its line in the help text, or nullptr when the usage text words it elsewhere
    const char* argument = nullptr;   // the argument's name after the option in its help line, if shown
};

// Fills out[0..count] from the table, the last entry all zero (out has count + 1 entries).
void toolLongOptions(const ToolOption* table, size_t count, option* out);

// A tool's own options: the handler gets each key that is none of -h, -d, -t or a stray word, with
// its argument (nullptr where it takes none); StatusOk, or the status that ends the parsing.
using ToolOptionHandler = int (*)(int key, const char* argument, void* context);

// The option loop most tools share (getopt_long_only over the table with shortOptions, which begins
// with "-" so that a word that is not an option comes in order): -h prints the usage text and gives
// ToolHelpShown; -d and -t set the device and family; a stray word is refused (toolRejectArgument);
// an option getopt does not accept gives StatusCommandLine (getopt has said why); every other key
// goes to the handler. StatusOk once the whole command line is read.
// A printUsage of nullptr leaves the printing to the tool (-h only gives ToolHelpShown); a family of
// nullptr hands 't' to the handler (for a tool without -t it never comes). When shortOptions does not
// begin with "-", getopt reads every option first and the first word left over is refused after them.
int toolParseOptions(int argc, char** argv, const char* shortOptions, const ToolOption* table, size_t count,
                     void (*printUsage)(), const char** device, DeviceFamily* family, ToolOptionHandler handle,
                     void* context);

// Where a tool's command line departs from the shared loop: getopt_long instead of
// getopt_long_only, words that are not options handed to the handler (as key 1, the word as its
// argument) instead of refused, and options getopt does not accept handed to it too (as '?' or ':').
struct ToolParseRules {
    bool longOnly = true;
    bool wordsToHandler = false;
    bool refusedToHandler = false;
};
int toolParseOptionsWith(int argc, char** argv, const char* shortOptions, const ToolOption* table, size_t count,
                         void (*printUsage)(), const char** device, DeviceFamily* family, ToolOptionHandler handle,
                         void* context, const ToolParseRules& rules);

// One help line per entry that has one: four blanks, the prefix, name and argument padded to width,
// a blank and the help text ("    --msm      Print MSM counters.", "    -rr MACREG          Read ...").
void toolPrintOptionHelp(const ToolOption* table, size_t count, const char* prefix, int width);
