// Console and file operations of the converter with their results tested at
// once: a failure records the run-time error and the given call site in the
// state and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/io/call_site.h"
#include "converter/conversion/converter_state.h"

namespace partconv {

// Console lines go to `out_fd` (buffered unless it is a terminal; < 0 drops
// them); waits read from `in_fd` (< 0: no input, waits return at once).
void attach_console(converter_state& st, int out_fd, int in_fd);

// Prints one line, ending it with CR LF.
[[nodiscard]] bool print_line(converter_state& st, std::string_view text, call_site site);
// Writes out the console lines still pending.
[[nodiscard]] bool flush_console(converter_state& st, call_site site);
// Reads one line from the console input and ignores it; at its end, returns at once.
[[nodiscard]] bool wait_for_line(converter_state& st, call_site site);

// The archive, from a file or from memory.
[[nodiscard]] bool open_archive(converter_state& st, const char* name, call_site site);
[[nodiscard]] inline bool open_archive(converter_state& st, const std::string& name, call_site site) {
    return open_archive(st, name.c_str(), site);
}
void use_archive_bytes(converter_state& st, const std::uint8_t* data, std::size_t length);
// ended: every byte of the archive has been read.
[[nodiscard]] bool archive_ended(converter_state& st, bool& ended, call_site site);
// The archive's next byte, left in place for the next read; ended: none is left.
[[nodiscard]] bool peek_byte(converter_state& st, std::uint8_t& byte, bool& ended, call_site site);
// Reads exactly `count` bytes; fewer left in the archive is error 100.
[[nodiscard]] bool read_bytes(converter_state& st, void* into, std::size_t count, call_site site);
[[nodiscard]] inline bool read_byte(converter_state& st, std::uint8_t& byte, call_site site) {
    return read_bytes(st, &byte, 1, site);
}
[[nodiscard]] bool close_archive(converter_state& st, call_site site);

// Creates or empties the image file. `same_file`: the name leads to the
// archive itself; then nothing was opened or changed.
[[nodiscard]] bool open_image(converter_state& st, const char* name, bool& same_file, call_site site);
// Writes `count` bytes at `offset` of the image, straight to the file.
[[nodiscard]] bool write_image(converter_state& st, const void* from, std::size_t count, std::uint32_t offset,
                               call_site site);
// Writes `times` copies of `count` bytes one after another from `offset`,
// straight to the file, in one system call where the system allows.
[[nodiscard]] bool write_image_repeated(converter_state& st, const void* from, std::size_t count, int times,
                                        std::uint32_t offset, call_site site);

// Closes the image. A close that fails may mean that a write was lost (NFS
// and FUSE report it only there), so it is a run-time error like a write.
[[nodiscard]] bool close_image(converter_state& st, call_site site);

// Lets go of the files still open, as the end of the program would.
void release_files(converter_state& st);

}  // namespace partconv
