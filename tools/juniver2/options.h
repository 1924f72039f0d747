// juniver2's command line.
#pragma once

struct Juniver2Options {
    const char* input;    // first word that is not an option
    const char* output;   // second one; none: INPUT is rewritten
    bool display;         // -i
    bool update;          // -u
};

// Fills options from the command line: 0 to run, ToolHelpShown when the usage text was printed, else the
// exit status of a bad command line (1) after its message. A third word is refused.
int juniver2ParseOptions(int argc, char** argv, Juniver2Options* options);
