// The command line: switch groups, then one or two file names (the single
// form); or, with a switch of the many forms (-m, -t, -l, -r, --output-dir,
// --join ...), any number of archives with switches among them; or --help,
// --version.
#pragma once

#include "platform/console.h"
#include "request.h"

namespace atrexpand {

// Fills r from the arguments, the program's name first, so that it is known
// for any message. A switch of the many forms anywhere before "--"
// selects them, and their switches may then stand anywhere before it;
// without one, the single form's switch groups come before its names. Prints the switch and usage
// messages on `err` and returns false when the run must end (exit 1).
bool parse_command_line(int argc, char** argv, request& r, text_output& err);

// --help and --version, on `out`.
void print_help(text_output& out, const run_options& options);
void print_version(text_output& out, const run_options& options);

}  // namespace atrexpand
