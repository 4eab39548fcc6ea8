// What atrexpand needs from the system beyond standard C++: the keyboard,
// the console's descriptors, files as descriptors and the file tests.
//
// Every function here that can fail returns 0 when it succeeds and otherwise
// the errno value of the failure (never 0), with its results in
// out-parameters. A call that a signal interrupts is made again, so no
// handled signal ever fails one, but a stop while stops are deferred (see
// defer_stops): from then on an interrupted call fails with EINTR, and no
// archive or image is read any more. The functions that return nothing cannot fail: they only
// change how the process handles signals, or end it. Five cannot fail and
// answer instead: keyboard_poll, stop_requested, call_again,
// console_buffer_size and is_folder_separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace atrexpand {

inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Closed standard descriptors reserved so that no file that the program
// opens takes their place; SIGPIPE and SIGXFSZ ignored, so that their
// writes fail and are reported (and neither ends the process); no
// translation of line ends on the console. Every step is taken; the first failure is returned.
int console_setup();

// Keyboard: begin sets `polled` when standard input is a terminal, else
// clears it and changes nothing (a standard input that is not open is a
// failure). poll returns the code of a waiting key, or -1 without waiting:
// while the program is in the foreground it holds the terminal in
// non-canonical, no-echo mode; in the background it neither reads nor
// changes the terminal. end restores the terminal (and fails when the
// terminal does not take its modes back); so does every signal that ends
// the process (see below) and SIGTSTP before it stops the program, from the
// foreground; SIGCONT takes the terminal again at once when the program is
// continued in the foreground.
int keyboard_begin(bool& polled);
// The code keyboard_poll returns for the Escape key, which stops a run.
inline constexpr int escape_key = 27;
int keyboard_poll();
int keyboard_end();

// Whether an entry of this name exists, as a value: 0 when one does (also a
// dangling link, a directory or a file that cannot be read), ENOENT when
// none does, and any other errno value when the test itself failed, so that
// the name may be taken or free.
int name_check(const std::string& name);

// Files as descriptors, bytes passing unchanged.
int open_for_reading(const std::string& name, int& fd);
// A new, empty file for writing; fails (EEXIST) if the name exists, a link
// included, so no existing file can be emptied. Until close_file closes the
// descriptor, a signal that ends the process removes the file first (POSIX):
// it was made exclusively, so it holds nothing but this run's bytes.
int create_new_file(const std::string& name, int& fd);
// Up to n bytes; `got` is the count read, 0 at the end.
int read_some(int fd, void* into, std::size_t n, std::size_t& got);
// All n bytes, however many writes that takes; a write that takes nothing
// fails with EIO (Windows: ENOSPC, a full disk).
int write_all(int fd, const void* data, std::size_t n);
int seek_to(int fd, std::uint32_t place);
// The bytes that a file gains read as zero.
int set_length(int fd, std::uint32_t length);
// A close that reports a failure (a lost write) fails; an interrupted close
// does not: the descriptor is closed all the same.
int close_file(int fd);

#ifndef _WIN32
// The signals that end the process: every one whose default action does,
// but SIGKILL and SIGSTOP, which cannot be caught, and SIGPIPE and SIGXFSZ,
// which console_setup ignores. From the first hold below (or keyboard_begin)
// on, each of them that is still at its default first removes the file that
// the run is making (one at a time, registered below), then gives the
// terminal its modes back, and then ends the process by that signal, as its
// default action would have. A signal that was ignored stays ignored; one
// that has a handler already (a sanitizer's) keeps it.
//
// Holding them makes a file's creation and its registration one step:
// hold, create, register, release. Holds nest.
void hold_ending_signals();
void release_ending_signals();
// The file of this name, which the run created and which holds nothing of
// the user's, is removed by a signal that ends the process, until
// clear_removal_on_signal or, with fd >= 0, until close_file(fd). The name
// is kept in a buffer of its own; one longer than any path is not kept.
void set_removal_on_signal(const std::string& name, int fd);
void clear_removal_on_signal();
#endif

// While stops are deferred (the many forms), SIGINT, SIGTERM and SIGHUP
// only ask the run to stop: stop_requested then gives the signal (0: none)
// and a call that waits (a read, a write, an open, a folder's listing)
// fails with EINTR, and the run ends by the signal, with end_by_signal,
// once it has cleaned up and said what it did. A read that would wait also
// waits for the keyboard while it is polled: Escape fails it, and
// keyboard_poll then gives Escape. On Windows Ctrl-C, Ctrl-Break and the
// console's closing stand for SIGINT, SIGBREAK and SIGTERM; end_by_signal
// ends the process as Ctrl-C does.
void defer_stops(bool on);
int stop_requested();
// Whether a call that failed with `err` is made again: EINTR while no stop
// is asked for (a stop and continue, a handled signal that ends nothing).
// Every loop that retries interrupted calls asks this, so that a storm of
// interruptions never hides a stop.
bool call_again(int err);
// Ends the process by `sig`, as its default action does.
void end_by_signal(int sig);

// `terminal`: fd is a terminal. A descriptor that is not open is none, and
// its failure is returned.
int is_terminal(int fd, bool& terminal);

// The size of the buffer in which the system's own console streams hold
// back text written to fd; the program's console text holds back the same,
// so that where standard output and standard error go to one file, the
// progress lines and the messages interleave there as the C library's
// streams would interleave them.
std::size_t console_buffer_size(int fd);

// Where a file name begins: after the last folder separator (on Windows
// also after a drive's ':').
bool is_folder_separator(char c);
// Put between a folder given by the user and a file name.
extern const char folder_separator;

// Whether the system's file systems take two names that differ only in
// case for one (Windows and macOS, as they are set up by default).
extern const bool names_ignore_case;

// The separator that `path` uses between its names (its last '/' or '\\'
// that is one), or else folder_separator: names the program joins to the
// user's keep the user's separator.
inline char separator_in(const std::string& path) {
    for (std::size_t i = path.size(); i-- > 0;)
        if ((path[i] == '/' || path[i] == '\\') && is_folder_separator(path[i])) return path[i];
    return folder_separator;
}

}  // namespace atrexpand
