// The run-time state of a many-form run (-m, --output-dir, -r, -t, -l, -x).
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "catalogue/checksums.h"
#include "catalogue/dos2_extraction.h"
#include "decoding/expander.h"
#include "decoding/image_writer.h"
#include "decoding/walk.h"
#include "many/archive_report.h"
#include "many/folder_search.h"
#include "platform/console.h"
#include "platform/file_effects.h"
#include "platform/make_folders.h"
#include "platform/pending_image.h"

namespace atrexpand {

// Where the next archive comes from: the names given in turn, those of a
// list, and with -r the search of the folder being searched.
struct archive_source {
    std::vector<std::string> listed;  // the names that --files-from gave
    std::size_t next_name = 0;        // in the names given, then in `listed`
    bool searching = false;
    folder_search search;
};

// An image that the run made or is to make, and the archive it is from.
struct image_taken {
    std::string image;         // as the file is named
    std::string archive;       // as the lines show it
    std::string archive_path;  // as it is opened
};

struct many_run {
    // Result lines, progress and summary; error lines. Each line goes out
    // in one write, so that runs sharing a pipe never mix inside a line.
    text_output console_out = written_to(standard_output);
    text_output console_err = written_to(standard_error);
    // The file system's changes; with -n the dry run's, which make none.
    const file_effects* effects = &real_file_effects();

    walk_settings settings;
    archive_source source;
    run_counts counts;
    unsigned seen = 0;                  // archives taken so far
    std::size_t named = 0;              // without -r: the archives the run takes, for the progress line
    bool progress = false;              // progress lines on a terminal
    std::size_t progress_width = 0;     // length of the progress line on screen
    unsigned image_mode = 0666;
    pending_image pending;              // the current image until it is complete
    std::vector<std::string> folders_looked_at;  // the image folders searched for leftovers
    folders_made folders;               // the folders the run made
    int output_full = 0;                // the errno value for which the output takes no more; 0: it does
    std::bitset<65536> sectors;         // the current archive's stored sectors
    memory_image image;                 // the current archive's image, where it is made in memory
    image_hasher hasher;                // its checksums
    dos2_stored_sectors stored;         // -x: the stored sectors, as the file reader takes them
    dos2_extraction extraction;         // -x: the current disk's files, with their bytes
    expander current;                   // the current archive's walk
    // Every image made or to be made in this run, by its name in lower case.
    std::map<std::string, image_taken> images;
};

}  // namespace atrexpand
