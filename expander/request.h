// What the user asked for: one value, made from the command line before the
// run starts and only read afterwards, by every form.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace atrexpand {

// The single form (one archive, and an image name or one derived from it),
// many archives (-m, --output-dir, -r, --join), the test form (-t), the
// listing (-l), the extraction of the disks' DOS files (-x), the help or
// the version text.
enum class command_form { single, many, test, list, extract, help, version };

// How the run behaves, the same for every archive of it.
struct run_options {
    bool quiet = false;                     // no progress and no success lines
    std::string program_name = "atrexpand"; // in the usage and the version lines
};

struct request {
    command_form form = command_form::single;
    // The file names as given: the single form's archive and, optionally,
    // image; the archives of the other forms.
    std::vector<std::string> names;
    std::optional<std::string> output_dir;  // --output-dir=DIR: every image into DIR
    bool recursive = false;                 // -r: a folder named is searched for archives
    bool replace_differing = false;         // -f: an image that differs from its archive is replaced
    bool json = false;                      // --json: JSON Lines on standard output instead of lines
    bool dry_run = false;                   // -n: everything decided, nothing written
    bool names_only = false;                // --names (with -l): one line per file, after its archive's name
    // --join: the names are the parts of one split archive, in order; its
    // image is named after the first part, or is `join_image`.
    bool join = false;
    std::optional<std::string> join_image;
    // What a run takes besides the names given: --exclude=PATTERN (shell
    // patterns on the path below the folder named, or on a name given) and
    // --files-from=FILE ("-": standard input), its names one a line or,
    // with -0, each ended by a NUL byte.
    std::vector<std::string> excludes;
    std::optional<std::string> files_from;
    bool null_separated = false;
    run_options options;
};

}  // namespace atrexpand
