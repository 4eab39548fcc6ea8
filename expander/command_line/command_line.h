// The command line: switch groups, then one or two file names, from which
// the archive's and the image's names are formed; or, with -m, -t or
// --output-dir, any number of archives; or --help, --version.
#pragma once

#include <string>
#include <vector>

#include "decoding/expander.h"

namespace atrexpand {

// What the command line asks for: the single form (one archive, names as in
// every earlier version), many archives (-m, --output-dir), the test form
// (-t), or the help or version text.
enum class command_form { single, many, test, help, version };

struct command_request {
    command_form form = command_form::single;
    bool into_folder = false;           // --output-dir=DIR given
    std::string output_dir;
    std::vector<const char*> archives;  // the many and test forms' file names, in argv
};

// Sets e's program name and verbose; for the single form also its file
// names, for the others it fills `request`. Prints the switch and usage
// messages and returns false when the run must end (exit 1).
bool parse_command_line(expander& e, command_request& request, int argc, char** argv);

// --help and --version, on e.console_out.
void print_help(expander& e);
void print_version(expander& e);

}  // namespace atrexpand
