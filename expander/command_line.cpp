// The command line: switch groups, then one or two file names, from which
// the archive's and the image's names are formed.
#include <cstdio>
#include <string>

#include "expander.h"
#include "platform.h"

namespace {

// Where users report faults; shown in the version line.
constexpr const char* contact_address = "dcm-tools@example.org";

void print_usage(const expander& e) {
    std::fprintf(e.console_err, "%s 1.2 by %s\n", e.program_name.c_str(), contact_address);
    std::fprintf(e.console_err, "%s [-q] input[.dcm] [output[.atr]]\n", e.program_name.c_str());
}

bool has_dot(const std::string& s) { return s.find('.') != std::string::npos; }

}  // namespace

// Switches are read first, so the names are what is left from i on. On false the usage has been
// printed, and in_name and out_name have not been set here.
bool parse_command_line(expander& e, int argc, char** argv) {
    std::string arg0 = argc > 0 && argv[0] ? argv[0] : "atrexpand";
    std::size_t cut = arg0.size();
    while (cut > 0 && !is_path_separator(arg0[cut - 1])) --cut;
    e.program_name = arg0.substr(cut);

    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        bool end_of_switches = false;
        for (const char* c = argv[i] + 1; *c; ++c) {
            if (*c == '-') {
                end_of_switches = true;
            } else if (*c == 'q' || *c == 'Q') {
                // Each q flips the setting between 0 and 1, so the second one in -qq undoes the
                // first.
                e.verbose = e.verbose == 0 ? 1 : 0;
            } else {
                std::fprintf(e.console_err, "Unsupported switch:  %c\n", *c);
                print_usage(e);
                return false;
            }
        }
        ++i;
        // A '-' inside a group ends the switches after that group, so a name that begins with '-'
        // can follow "--".
        if (end_of_switches) break;
    }

    int names = argc - i;
    if (names != 1 && names != 2) {
        print_usage(e);
        return false;
    }
    e.in_name = argv[i];
    if (!has_dot(e.in_name)) e.in_name += ".dcm";
    if (names == 2) {
        e.out_name = argv[i + 1];
    } else {
        // in_name has a dot by now, so rfind finds one: "disk" became "disk.dcm", gives "disk"
        // here and "disk.atr" below.
        e.out_name = e.in_name.substr(0, e.in_name.rfind('.'));
    }
    if (!has_dot(e.out_name)) e.out_name += ".atr";
    return true;
}
