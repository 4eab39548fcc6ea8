// The operating system's side of PARTCONV: files, console streams and Ctrl-C.
// Every function returns 0 or the system's own error code (errno on POSIX,
// the Windows error code on Windows); error_number_for, which each platform
// file defines beside its calls, turns such a code into a run-time error number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace partconv {

struct console_out;

// Opens an existing file for reading. A name whose directory does not exist
// gives ENOTDIR (a plain open says ENOENT for both cases); a directory gives EISDIR.
int open_for_reading(const char* name, int& fd);

// Opens the image for writing, creating it when missing. Before anything is
// emptied it refuses, with same_file set, a file that is the one open on
// `archive_fd`, and refuses with EACCES an existing file that nobody may write
// (a read-only file stays read-only also for root). Then it empties the file.
int create_for_writing(const char* name, int archive_fd, int& fd, bool& same_file);

// Reads up to `size` bytes; `got` is 0 at the end of the file.
int read_some(int fd, void* into, std::size_t size, std::size_t& got);

// Writes all `size` bytes, at the file's position or at `offset`. A write that
// stops short without an error code gives ENOSPC.
int write_all(int fd, const void* from, std::size_t size);
int write_all_at(int fd, const void* from, std::size_t size, std::uint32_t offset);
// Writes `times` copies of the `size` bytes at `from`, one after another from
// `offset`, as write_all_at would one by one, but in one system call where
// the system has one for it.
int write_repeated_at(int fd, const void* from, std::size_t size, int times, std::uint32_t offset);

// Closes `fd`; the descriptor is gone also when an error is returned.
int close_file(int fd);

// Writes out the console lines still held in `console`, keeping `written` up
// to date, and empties it once all are written.
int write_pending_lines(console_out& console);

bool is_terminal(int fd);

// Ctrl-C ends the process at once with exit code 255; of the lines that
// `console` still holds, it first writes what the console takes without
// waiting. Broken pipes are reported as failed writes.
void install_process_handlers(console_out& console);

}  // namespace partconv
