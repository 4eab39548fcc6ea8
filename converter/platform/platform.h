// The operating system's side of PARTCONV: files, console streams and Ctrl-C.
//
// Every function here but the last returns 0 when it succeeds and otherwise
// the system's own code for the failure: an errno value, and on Windows the
// Windows error code of the same meaning wherever an errno value is named
// below. The last, error_number_for, turns such a code into a run-time error
// number.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace partconv {

// Opens an existing file for reading. A name whose directory does not exist
// gives ENOTDIR (a plain open says ENOENT for both cases); a directory gives EISDIR.
[[nodiscard]] int open_for_reading(const char* name, int& fd);

// Opens the image for writing, creating it when missing. Before anything is
// emptied it refuses, with same_file set, a file that is the one open on
// `archive_fd`, and refuses with EACCES an existing file that nobody may write
// (a read-only file stays read-only also for root). Then it empties the file.
// Where the archive's or the file's status cannot be read, the two cannot be
// told apart: that failure is returned, an existing file is left as it was,
// and one created here is removed again.
[[nodiscard]] int create_for_writing(const char* name, int archive_fd, int& fd, bool& same_file);

// Reads up to `size` bytes; `got` is 0 at the end of the file.
[[nodiscard]] int read_some(int fd, void* into, std::size_t size, std::size_t& got);

// Writes all `size` bytes, at the file's position or at `offset`. A write that
// stops short without an error code gives ENOSPC.
[[nodiscard]] int write_all(int fd, const void* from, std::size_t size);
[[nodiscard]] int write_all_at(int fd, const void* from, std::size_t size, std::uint32_t offset);
// Writes `times` copies of the `size` bytes at `from`, one after another from
// `offset`, as write_all_at would one by one, but in one system call where
// the system has one for it.
[[nodiscard]] int write_repeated_at(int fd, const void* from, std::size_t size, int times, std::uint32_t offset);

// Closes `fd`; the descriptor is gone also when an error is returned.
[[nodiscard]] int close_file(int fd);

// `terminal`: `fd` is a terminal (a console). A descriptor that is not open
// is none, and its failure is returned.
[[nodiscard]] int is_terminal(int fd, bool& terminal);

// The console lines held back, as write_pending_lines and the Ctrl-C handler
// see them: of the `length` bytes at `bytes`, the first `written` are
// written. The counts are atomics because the handler reads them whenever it
// comes, also in the middle of a write.
struct pending_lines {
    int fd = -1;  // where the lines go
    const char* bytes = nullptr;
    std::atomic<std::size_t> length{0};
    std::atomic<std::size_t> written{0};
};

// Writes out the lines still pending, keeping `written` up to date, and sets
// both counts to 0 once all are written.
[[nodiscard]] int write_pending_lines(pending_lines& lines);

// The exit code of a run that Ctrl-C (or Ctrl-Break) ended.
inline constexpr int interrupted_exit_code = 255;

// From here on Ctrl-C ends the process at once with interrupted_exit_code;
// of the lines that `lines` still holds, it first writes what the console
// takes without waiting. Broken pipes are reported as failed writes.
[[nodiscard]] int install_process_handlers(pending_lines& lines);

// The one table from the codes above to the run-time error numbers that the
// report shows.
[[nodiscard]] int error_number_for(int system_error);

}  // namespace partconv
