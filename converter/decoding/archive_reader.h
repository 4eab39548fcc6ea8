// The archive, read through a buffer of the reader's own, from a file or
// from memory. Every read is checked at once: a failure records the run-time
// error and the given call site in `outcome` and returns false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/call_site.h"
#include "platform/runtime_error.h"

namespace partconv {

// With fd < 0 the bytes come from memory (`data`, `length`) and nothing is
// read from a file.
struct archive_reader {
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::size_t position = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, 65536> storage{};
};

[[nodiscard]] bool open_archive(archive_reader& reader, run_outcome& outcome, const char* name, call_site site);
[[nodiscard]] inline bool open_archive(archive_reader& reader, run_outcome& outcome, const std::string& name,
                                       call_site site) {
    return open_archive(reader, outcome, name.c_str(), site);
}
// The archive's bytes from memory, which stay the caller's.
void read_from_memory(archive_reader& reader, const std::uint8_t* data, std::size_t length);

// ended: every byte of the archive has been read.
[[nodiscard]] bool archive_ended(archive_reader& reader, run_outcome& outcome, bool& ended, call_site site);
// The archive's next byte, left in place for the next read; ended: none is left.
[[nodiscard]] bool peek_byte(archive_reader& reader, run_outcome& outcome, std::uint8_t& byte, bool& ended,
                             call_site site);
// Reads exactly `count` bytes; fewer left in the archive is error 100.
[[nodiscard]] bool read_bytes(archive_reader& reader, run_outcome& outcome, void* into, std::size_t count,
                              call_site site);
[[nodiscard]] inline bool read_byte(archive_reader& reader, run_outcome& outcome, std::uint8_t& byte, call_site site) {
    return read_bytes(reader, outcome, &byte, 1, site);
}

[[nodiscard]] bool close_archive(archive_reader& reader, run_outcome& outcome, call_site site);
// Lets go of the file if it is still open, as the end of the program would.
void release_archive(archive_reader& reader);

}  // namespace partconv
