// The image file: created or emptied, written at places, closed. Every call
// is checked at once: a failure records the run-time error and the given
// call site in `outcome` and returns false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/call_site.h"
#include "platform/runtime_error.h"

namespace partconv {

// Written with positioned writes only, straight to the file.
struct image_writer {
    int fd = -1;
};

// Creates or empties the image file. `same_file`: the name leads to the
// archive open on `archive_fd` (< 0: none); then nothing was opened or changed.
[[nodiscard]] bool open_image(image_writer& writer, run_outcome& outcome, const char* name, int archive_fd,
                              bool& same_file, call_site site);
// Writes `count` bytes at `offset` of the image.
[[nodiscard]] bool write_image(image_writer& writer, run_outcome& outcome, const void* from, std::size_t count,
                               std::uint32_t offset, call_site site);
// Writes `times` copies of `count` bytes one after another from `offset`, in
// one system call where the system allows.
[[nodiscard]] bool write_image_repeated(image_writer& writer, run_outcome& outcome, const void* from,
                                        std::size_t count, int times, std::uint32_t offset, call_site site);

// Closes the image. A close that fails may mean that a write was lost (NFS
// and FUSE report it only there), so it is a run-time error like a write.
[[nodiscard]] bool close_image(image_writer& writer, run_outcome& outcome, call_site site);
// Lets go of the file if it is still open, as the end of the program would.
void release_image(image_writer& writer);

}  // namespace partconv
