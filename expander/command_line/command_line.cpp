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

void print_version_line(text_output& out, const run_options& options) {
    print(out, "%s 1.2 by %s\n", options.program_name.c_str(), contact_address);
}

// The single form's two lines; a command line that uses one of the other
// forms gets every form's synopsis after them.
void print_usage(text_output& err, const run_options& options, bool all_forms) {
    print_version_line(err, options);
    const char* p = options.program_name.c_str();
    print(err, "%s [-q] input[.dcm] [output[.atr]]\n", p);
    if (all_forms)
        print(err,
              "%s [-q] [-f] [--json] -m archive...\n"
              "%s [-q] [-f] [--json] --output-dir=DIR archive...\n"
              "%s [-q] [-f] [--json] -r [--output-dir=DIR] path...\n"
              "%s [-q] [-r] [--json] -t path...\n"
              "%s [-q] [-r] [--json] -l path...\n"
              "%s --help | --version\n",
              p, p, p, p, p, p);
}

// Where a program's path is cut for its name, on every system: after the
// last '/' or '\\'.
bool ends_program_folder(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool parse_command_line(int argc, char** argv, request& r, text_output& err) {
    std::string arg0 = argc > 0 && argv[0] ? argv[0] : "atrexpand";
    std::size_t cut = arg0.size();
    while (cut > 0 && !ends_program_folder(arg0[cut - 1])) --cut;
    r.options.program_name = arg0.substr(cut);

    constexpr std::string_view output_dir_switch = "--output-dir";
    bool many = false, test = false, list = false, output_dir_twice = false, missing_dir = false;
    auto take_output_dir = [&](std::string dir) {
        if (r.output_dir) output_dir_twice = true;
        r.output_dir = std::move(dir);
    };
    auto collection = [&] {
        return many || test || list || r.recursive || r.replace_differing || r.json || r.output_dir || r.dry_run;
    };
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        // Whole-word switches; any other group is read letter by letter.
        std::string word = argv[i];
        if (word == "--help" || word == "--version") {
            r.form = word == "--help" ? command_form::help : command_form::version;
            return true;
        }
        if (word.starts_with(output_dir_switch) && word.size() > output_dir_switch.size() &&
            word[output_dir_switch.size()] == '=') {
            take_output_dir(word.substr(output_dir_switch.size() + 1));
            ++i;
            continue;
        }
        if (word == "--json" || word == "--dry-run") {
            (word == "--json" ? r.json : r.dry_run) = true;
            ++i;
            continue;
        }
        if (word == output_dir_switch) {
            // The folder is the next argument, whatever it begins with.
            if (i + 1 < argc)
                take_output_dir(argv[i + 1]);
            else
                missing_dir = true;
            i += 2;
            continue;
        }
        bool end_of_switches = false;
        for (const char* c = argv[i] + 1; *c; ++c) {
            switch (*c) {
                case '-': end_of_switches = true; break;
                case 'q': case 'Q': r.options.quiet = !r.options.quiet; break;
                case 'm': case 'M': many = true; break;
                case 't': case 'T': test = true; break;
                case 'r': case 'R': r.recursive = true; break;
                case 'f': case 'F': r.replace_differing = true; break;
                case 'l': case 'L': list = true; break;
                case 'n': case 'N': r.dry_run = true; break;
                default:
                    print(err, "Unsupported switch:  %c\n", *c);
                    print_usage(err, r.options, collection());
                    return false;
            }
        }
        ++i;
        if (end_of_switches) break;
    }

    int names = argc - i;
    if (collection() || missing_dir) {
        // -t and -l write nothing: no image switch goes with them.
        bool writes_nothing = test || list;
        bool conflicting = (test && list) ||
                           (writes_nothing && (many || r.output_dir || r.replace_differing || r.dry_run)) ||
                           (many && r.output_dir) || output_dir_twice || missing_dir ||
                           // -n shows what a many form would do; the single form's image is its point.
                           (r.dry_run && !(many || r.output_dir || r.recursive || r.replace_differing || r.json)) ||
                           (r.output_dir && r.output_dir->empty());
        if (names <= 0 || conflicting) {
            print_usage(err, r.options, true);
            return false;
        }
        r.form = test ? command_form::test : list ? command_form::list : command_form::many;
        r.names.assign(argv + i, argv + argc);
        return true;
    }

    if (names != 1 && names != 2) {
        print_usage(err, r.options, false);
        return false;
    }
    r.form = command_form::single;
    r.names.assign(argv + i, argv + argc);
    return true;
}

void print_version(text_output& out, const run_options& options) {
    print_version_line(out, options);
    print(out, "dcm-tools %s\n", DCM_TOOLS_VERSION);
}

void print_help(text_output& out, const run_options& options) {
    const char* p = options.program_name.c_str();
    print(out,
          "Usage: %s [-q] input[.dcm] [output[.atr]]\n"
          "       %s [-q] [-f] [-n] [--json] -m archive...\n"
          "       %s [-q] [-f] [-n] [--json] --output-dir=DIR archive...\n"
          "       %s [-q] [-f] [-n] [--json] -r [--output-dir=DIR] path...\n"
          "       %s [-q] [-r] [--json] -t path...\n"
          "       %s [-q] [-r] [--json] -l path...\n"
          "       %s --help | --version\n"
          "Expands disk archives (.dcm) into ATR disk images (.atr).\n"
          "\n"
          "  input [output]     expand one archive; without an output name the image is\n"
          "                     named after the archive; a failure leaves a partial image\n"
          "  -m                 expand many archives, each image beside its archive\n"
          "  path...            archives; with -r also folders to search\n"
          "  --output-dir=DIR   expand many archives, each image into the folder DIR,\n"
          "  --output-dir DIR   which is made when missing\n"
          "  -r                 search each folder named, and the folders in it, for\n"
          "                     archives (.dcm in any case); with --output-dir the images\n"
          "                     mirror the folders below each folder named\n"
          "  -f                 replace an image that differs from its archive\n"
          "  -n, --dry-run      decide as the run would, decoding and comparing, and say\n"
          "                     what it would do; create, change and remove nothing\n"
          "  -t                 test: read and decode every archive, write nothing\n"
          "  -l                 list: as -t, with each image's size and SHA-1 and the\n"
          "                     files of the disk's DOS 2 directory\n"
          "  --json             JSON Lines on standard output: one object per archive,\n"
          "                     then a summary object\n"
          "  -q                 toggle quiet: only failures and the summary\n"
          "  --                 end of switches: what follows are file names\n"
          "  --help, --version  show this text or the version\n"
          "\n"
          "With many archives, an image appears only once its archive has expanded\n"
          "completely. An image that exists is compared with what its archive gives:\n"
          "it is up to date when it is equal, and a failure that leaves it as it is when\n"
          "it differs (-f replaces it). One line tells each archive's outcome, a summary\n"
          "ends the run, and the exit status is 1 if any archive failed. Escape stops\n"
          "the run; images made so far stay.\n",
          p, p, p, p, p, p, p);
}

}  // namespace atrexpand
