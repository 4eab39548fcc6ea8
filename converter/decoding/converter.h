// The whole run-time state of one conversion, in one plain struct, so that a
// conversion can run in-process (tests, fuzz targets) as well as from main.
#pragma once

#include <array>
#include <cstdint>

#include "decoding/archive_reader.h"
#include "decoding/image_writer.h"
#include "platform/console.h"
#include "platform/runtime_error.h"

namespace partconv {

struct converter {
    console_io console;
    archive_reader reader;  // the archive
    image_writer writer;    // the image

    std::uint8_t block_type = 0;        // the type byte read last
    std::int16_t current_sector = 0;    // the sector that the next sector block rebuilds
    std::array<std::uint8_t, 256> sector_buffer{};  // [0] is the sector's first byte; never cleared
    std::int16_t sector_size = 0;       // 128 or 256 once the image is made
    std::int16_t sector_count = 0;      // 720 or 1040 likewise
    bool last_pass = false;
    bool done = false;
    bool header_written = false;        // the image's header and zero fill are written once per run

    run_outcome outcome;
};

}  // namespace partconv
