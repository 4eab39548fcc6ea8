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
    bool outcome_ok = false;      // the outcome is one a walk from memory can give, and agrees with the state
};
atrexpand_run atrexpand_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image);

// The same walk once more with the image made in memory, as the many forms
// make it: checks that it ends the same way and that the memory image is
// the file image byte for byte, with zeros wherever its list of written
// ranges says nothing was written (the ranges that the many forms write
// out), and zeros past its length (what the next image relies on).
void check_memory_image(const std::uint8_t* data, std::size_t size, const atrexpand_run& file_run,
                        const memory_file& image);

struct partconv_run {
    int exit_code = 0;
    bool header_written = false;  // a pass numbered 1 made the image
    bool console_ok = false;      // the last console lines were written
};
partconv_run partconv_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image);

}  // namespace fuzz
