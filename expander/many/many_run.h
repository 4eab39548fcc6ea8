// The run-time state of a many-form run (-m, --output-dir, -r, -t, -l).
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

#include "catalogue/checksums.h"
#include "decoding/expander.h"
#include "decoding/image_writer.h"
#include "decoding/walk.h"
#include "expansion/pending_image.h"
#include "many/archive_report.h"
#include "many/file_effects.h"
#include "many/folder_search.h"
#include "many/make_folders.h"
#include "platform/console.h"

namespace atrexpand {

// Where the next archive comes from: the names given in turn, and with -r
// the search of the folder being searched.
struct archive_source {
    std::size_t next_name = 0;
    bool searching = false;
    folder_search search;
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
    expander current;                   // the current archive's walk
};

}  // namespace atrexpand
