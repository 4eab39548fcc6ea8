// The run-time state of atrexpand's work on one archive: the files and the
// walk, in one value, so that the walk also runs in-process (tests, fuzzers).
// What the user asked for is apart from it (request.h). The single form has
// one; the many forms reuse one for each archive in turn.
#pragma once

#include <cstdint>

#include "decoding/archive_reader.h"
#include "decoding/image_writer.h"

namespace atrexpand {

struct expander {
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

    // What the many forms report: the pass headers taken, the density that
    // the image has (the first pass's), and the latest sector written (0:
    // none yet), which tells how far a failed walk got.
    unsigned passes = 0;
    std::uint8_t image_density = 0;
    std::uint16_t image_sector_size = 0;  // and its sector size
    std::uint16_t last_sector_written = 0;
    // The pass numbers of the first and the latest pass header: a walk that
    // begins with a pass other than number 1 reads a later part of a split
    // archive.
    std::uint8_t first_pass_number = 0;
    std::uint8_t pass_number = 0;
};

}  // namespace atrexpand
