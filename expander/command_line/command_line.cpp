#include "command_line/command_line.h"

#include <string_view>

#include "platform/platform.h"

#ifndef DCM_TOOLS_VERSION
#error "DCM_TOOLS_VERSION must name the project's version (CMake defines it)"
#endif

namespace atrexpand {

namespace {

// Where users report faults; shown in the version line.
constexpr const char* contact_address = "dcm-tools@example.org";

void print_version_line(const expander& e, text_output& out) {
    print(out, "%s 1.2 by %s\n", e.program_name.c_str(), contact_address);
}

// The single form's two lines; a command line that uses one of the other
// forms gets every form's synopsis after them.
void print_usage(expander& e, bool all_forms) {
    print_version_line(e, e.console_err);
    const char* p = e.program_name.c_str();
    print(e.console_err, "%s [-q] input[.dcm] [output[.atr]]\n", p);
    if (all_forms)
        print(e.console_err,
                     "%s [-q] -m archive...\n"
                     "%s [-q] --output-dir=DIR archive...\n"
                     "%s [-q] -t archive...\n"
                     "%s --help | --version\n",
                     p, p, p, p);
}

bool has_dot(const std::string& s) { return s.find('.') != std::string::npos; }

}  // namespace

bool parse_command_line(expander& e, command_request& request, int argc, char** argv) {
    std::string arg0 = argc > 0 && argv[0] ? argv[0] : "atrexpand";
    std::size_t cut = arg0.size();
    while (cut > 0 && !is_path_separator(arg0[cut - 1])) --cut;
    e.program_name = arg0.substr(cut);

    constexpr std::string_view output_dir_switch = "--output-dir=";
    bool many = false, test = false;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        // Whole-word switches; any other group is read letter by letter.
        std::string word = argv[i];
        if (word == "--help" || word == "--version") {
            request.form = word == "--help" ? command_form::help : command_form::version;
            return true;
        }
        if (word.starts_with(output_dir_switch)) {
            request.into_folder = true;
            request.output_dir = word.substr(output_dir_switch.size());
            ++i;
            continue;
        }
        bool end_of_switches = false;
        for (const char* c = argv[i] + 1; *c; ++c) {
            if (*c == '-') {
                end_of_switches = true;
            } else if (*c == 'q' || *c == 'Q') {
                e.verbose = e.verbose == 0 ? 1 : 0;
            } else if (*c == 'm' || *c == 'M') {
                many = true;
            } else if (*c == 't' || *c == 'T') {
                test = true;
            } else {
                print(e.console_err, "Unsupported switch:  %c\n", *c);
                print_usage(e, many || test || request.into_folder);
                return false;
            }
        }
        ++i;
        if (end_of_switches) break;
    }

    int names = argc - i;
    if (many || test || request.into_folder) {
        if (names == 0 || (test && (many || request.into_folder)) ||
            (request.into_folder && request.output_dir.empty())) {
            print_usage(e, true);
            return false;
        }
        request.form = test ? command_form::test : command_form::many;
        request.archives.assign(argv + i, argv + argc);
        return true;
    }

    if (names != 1 && names != 2) {
        print_usage(e, false);
        return false;
    }
    e.archive_name = argv[i];
    if (!has_dot(e.archive_name)) e.archive_name += ".dcm";
    if (names == 2) {
        e.image_name = argv[i + 1];
    } else {
        e.image_name = e.archive_name.substr(0, e.archive_name.rfind('.'));
    }
    if (!has_dot(e.image_name)) e.image_name += ".atr";
    return true;
}

void print_version(expander& e) {
    print_version_line(e, e.console_out);
    print(e.console_out, "dcm-tools %s\n", DCM_TOOLS_VERSION);
}

void print_help(expander& e) {
    const char* p = e.program_name.c_str();
    print(e.console_out,
                 "Usage: %s [-q] input[.dcm] [output[.atr]]\n"
                 "       %s [-q] -m archive...\n"
                 "       %s [-q] --output-dir=DIR archive...\n"
                 "       %s [-q] -t archive...\n"
                 "       %s --help | --version\n"
                 "Expands disk archives (.dcm) into ATR disk images (.atr).\n"
                 "\n"
                 "  input [output]     expand one archive; without an output name the image is\n"
                 "                     named after the archive; a failure leaves a partial image\n"
                 "  -m                 expand many archives, each image beside its archive\n"
                 "  --output-dir=DIR   expand many archives, each image into the folder DIR\n"
                 "  -t                 test: read and decode every archive, write nothing\n"
                 "  -q                 toggle quiet: only skips, failures and the summary\n"
                 "  --                 end of switches: what follows are file names\n"
                 "  --help, --version  show this text or the version\n"
                 "\n"
                 "With many archives, an image appears only once its archive has expanded\n"
                 "completely, and an image that exists before the run is skipped. One line\n"
                 "tells each archive's outcome, a summary ends the run, and the exit status is\n"
                 "1 if any archive failed. Escape stops the run; images made so far stay.\n",
                 p, p, p, p, p);
}

}  // namespace atrexpand
