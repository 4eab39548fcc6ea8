// What became of one archive in a many-form run, as plain data: the lines
// on the console and the JSON objects are both made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/checksums.h"
#include "catalogue/dos2_directory.h"
#include "catalogue/dos2_extraction.h"
#include "decoding/walk_outcome.h"

namespace atrexpand {

enum class archive_result {
    expanded,    // a new image
    replaced,    // -f: an image that differed, replaced
    up_to_date,  // the image there is what the archive gives
    tested,      // -t: the archive decodes
    listed,      // -l: the archive decodes; its disk listed
    extracted,   // -x: files written (or none to write: no DOS 2 directory)
    failed,
};

// What -x does, or did, with one file of the disk's plan.
enum class file_result : std::uint8_t {
    extracted,   // a new file
    replaced,    // -f: a file that differed, replaced
    up_to_date,  // the file there is the disk's
    folder,      // a folder of the disk, there or made
    failed,      // `failure` says why; the file there, if any, stays as it is
};

struct file_report {
    file_result result = file_result::failed;
    walk_outcome failure;
    std::string reason;  // failed: why, in one line, as reported
};

struct archive_report {
    std::string archive;  // as given, with ".dcm" where it was added
    std::vector<std::string> parts;  // --join: the parts read as the archive, in order (after their check)
    std::string image;    // where the image is, or for -l would be (empty for -t)
    archive_result result = archive_result::failed;
    std::string reason;   // failed: why, in one line (from the outcome's kind)
    const char* error_kind = nullptr;  // failed: the kind's name in JSON
    int error_number = 0;              // failed: the errno value the system gave, 0: none
    bool dry_run = false;              // -n: what the run would do
    bool names_only = false;           // --names: a line per file
    bool from_image = false;  // -l, -x: an ATR image named as an archive, taken as it is
    // What the archive gives, where it was decoded to its end.
    bool decoded = false;
    std::uint8_t density = 0;  // the density code of the first pass
    unsigned passes = 0;
    std::size_t sectors_stored = 0;
    std::size_t image_size = 0;  // 0: not made
    std::optional<image_checksums> checksums;
    // -l: the disk's DOS 2 directory, where it holds one.
    bool directory_read = false;
    std::optional<dos2_directory> directory;
    // -x: the folder the files go into, the plan (the run's, valid while
    // the archive is reported; null: no DOS 2 directory) and each file's
    // result, by the plan's index.
    std::string extract_folder;
    const dos2_extraction* extraction = nullptr;
    std::vector<file_report> files;
};

// The counts of a run.
struct run_counts {
    unsigned expanded = 0, extracted = 0, skipped = 0, tested = 0, listed = 0, failed = 0, not_done = 0;
    bool stopped = false;
};

}  // namespace atrexpand
