// The run of atrexpand on one archive: one value holds all of it, so that
// the walk can also run in-process (tests, fuzzers); only main() ends the
// process. The single form has one; the many forms one per archive in turn.
#pragma once

#include <cstdint>
#include <string>

#include "decoding/archive_reader.h"
#include "platform/console.h"
#include "decoding/image_writer.h"

namespace atrexpand {

struct expander {
    // The console: the progress and success lines, and every message.
    text_output console_out = written_to(standard_output);
    text_output console_err = written_to(standard_error);
    bool keyboard = false;  // poll the keyboard for Escape in every cycle

    // From the command line.
    std::int16_t verbose = 1;
    std::string program_name = "atrexpand";
    std::string archive_name, image_name;

    // The files.
    archive_reader reader;
    image_writer writer;
    std::uint8_t first_byte = 0;  // the archive's, checked before the walk

    // The walk.
    std::uint16_t current_sector = 0;  // the sector the next sector block fills
    std::uint16_t sector_count = 0;    // of the latest pass's density
    std::uint16_t sector_size = 0;
    std::uint8_t density_code = 0;
    bool last_pass = false;
    bool pass_open = false;       // a pass header came, its end-of-pass block not yet
    bool header_written = false;  // the image has its header and zero fill
    std::uint8_t block_type = 0;  // the latest type byte read
    bool done = false;            // the last pass has ended
    std::uint8_t sector_buffer[256] = {};

    // What the test form reports: the pass headers taken and the density
    // that the image would have (the first pass's).
    unsigned passes = 0;
    std::uint8_t image_density = 0;
};

}  // namespace atrexpand
