// The whole run-time state of one conversion, in one plain struct, so that a
// conversion can run in-process (tests, fuzz targets) as well as from main.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "converter/io/call_site.h"
#include "converter/platform/platform.h"

namespace partconv {

// Console output. On a terminal every line is written at once; otherwise lines
// collect in `data` and are written before every wait for input and every end.
// `pending` is the platform's view of them, which the Ctrl-C handler writes out.
struct console_out {
    std::array<char, 16384> data{};
    pending_lines pending{-1, data.data()};  // fd < 0: lines are dropped
    bool buffered = true;
};

// The archive, read through a buffer of our own. With fd < 0 the bytes come
// from memory (`data`, `length`) and nothing is read from a file.
struct archive_reader {
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::size_t position = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, 65536> storage{};
};

struct converter_state {
    // Console: lines go to `console`; waits read a line from `console_in`
    // (< 0: no console input, every wait returns at once). Both are off until
    // attach_console, as an in-process run wants them.
    console_out console;
    int console_in = -1;

    archive_reader in_file;  // the archive
    int out_file = -1;       // the image; written with positioned writes only

    std::uint8_t block_type = 0;        // the type byte read last
    std::int16_t current_sector = 0;    // the sector that the next sector block rebuilds
    std::array<std::uint8_t, 256> sector_buffer{};  // [0] is the sector's first byte; never cleared
    std::int16_t sector_size = 0;       // 128 or 256 once the image is made
    std::int16_t sector_count = 0;      // 720 or 1040 likewise
    bool last_pass = false;
    bool done = false;
    bool header_written = false;        // the image's header and zero fill are written once per run

    // How the run ends: a run-time error (error_number != 0, at error_site),
    // or an orderly stop with exit_code.
    int error_number = 0;
    call_site error_site = call_site::none;
    int exit_code = 0;
};

}  // namespace partconv
