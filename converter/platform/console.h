// The console: lines out, each ended with CR LF, to standard output or (the
// failures that say an archive gave no whole disk) standard error, and waits
// for a line in.
// Every write and read is checked at once: a failure records the run-time
// error and the given call site in `outcome` and returns false.
#pragma once

#include <array>
#include <string_view>

#include "platform/call_site.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"

namespace partconv {

// On a terminal every line is written at once; otherwise lines collect in
// `data` and are written before every wait for input and every end.
// `pending` is the platform's view of them, through which Ctrl-C writes out
// what is still held. Both directions are off until attach_console, as an
// in-process run wants them.
struct console_io {
    std::array<char, 16384> data{};
    pending_lines pending{-1, data.data()};  // pending.fd < 0: lines are dropped
    bool buffered = true;
    int in_fd = -1;  // < 0: no console input; every wait returns at once
    int err_fd = -1; // < 0: error lines are dropped
};

// Lines go to `out_fd` (buffered unless it is a terminal; < 0 drops them);
// waits read from `in_fd`; error lines go to `err_fd` (< 0 drops them).
void attach_console(console_io& console, int out_fd, int in_fd, int err_fd);

// Prints one line, ending it with CR LF.
[[nodiscard]] bool print_line(console_io& console, run_outcome& outcome, std::string_view text, call_site site);
// Writes out the lines pending, then one line to the error stream, at once
// and ended with CR LF.
[[nodiscard]] bool print_error_line(console_io& console, run_outcome& outcome, std::string_view text, call_site site);
// Writes out the lines still pending.
[[nodiscard]] bool flush_console(console_io& console, run_outcome& outcome, call_site site);
// Writes out the lines pending, then reads one line from the console input
// and ignores it; at the input's end, returns at once.
[[nodiscard]] bool wait_for_line(console_io& console, run_outcome& outcome, call_site site);

}  // namespace partconv
