// The many forms (-m, --output-dir) and the test form (-t): one walk per
// archive, each archive's outcome as one line, and a summary line.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "many/pending_image.h"
#include "command_line/command_line.h"
#include "platform/console.h"
#include "decoding/expander.h"

namespace atrexpand {

struct batch {
    // Set from the command line.
    bool test = false;                  // walk and decode, write nothing
    bool into_folder = false;           // every image into output_dir
    std::string output_dir;
    std::vector<const char*> archives;  // the file names as given (the arguments: no copies)
    std::int16_t verbose = 1;           // 0: only skip and error lines and the summary
    std::string program_name = "atrexpand";
    // Result lines, progress and summary; error lines. Each line goes out
    // in one write, so that runs sharing a pipe never mix inside a line.
    text_output console_out = written_to(standard_output);
    text_output console_err = written_to(standard_error);
    bool keyboard = false;              // poll for Escape (the caller set up the keyboard)
    bool unnamed_files = true;          // false: always a temporary name (for tests)

    // The run.
    std::vector<bool> existed;          // the image's name was taken before the run
    unsigned expanded = 0, skipped = 0, passed = 0, failed = 0;
    bool stopped = false;               // Escape
    bool progress = false;              // progress lines on a terminal
    std::size_t progress_width = 0;     // length of the progress line on screen
    unsigned image_mode = 0666;
    pending_image pending;              // the current image until it is complete
    std::bitset<65536> sectors;         // test mode: the current archive's stored sectors
    expander current;                   // the current archive's walk
};

// An archive's name as opened, its image's name, and the folder prefix
// (empty, or ending in a separator) where the image is made.
struct batch_names {
    std::string archive, image, folder;
};
batch_names name_archive(const batch& b, const std::string& given);

// Runs the batch; returns the exit code (0: nothing failed).
int run_batch(batch& b);

// Runs what the command line asked for other than the single form: --help,
// --version, or a batch on the console. Returns the exit code.
int run_request(expander& e, const command_request& request);

}  // namespace atrexpand
