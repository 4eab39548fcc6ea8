// Each program's walk in-process on archive bytes, the image in a memory
// file and the console to /dev/null; what the run left, for the checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"

namespace fuzz {

struct atrexpand_run {
    int exit_code = 1;
    bool done = false;            // the last pass's end block was handled
    bool header_written = false;  // a pass header made the image
    bool image_ok = false;        // every write, seek and the close of the image succeeded
};
atrexpand_run atrexpand_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image);

struct partconv_run {
    int exit_code = 0;
    bool header_written = false;  // a pass numbered 1 made the image
    bool console_ok = false;      // the last console lines were written
};
partconv_run partconv_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image);

}  // namespace fuzz
