// Runs a program as a child process with chosen standard streams and limits,
// and collects its exit status and output.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programs.h"

namespace testsupport {

struct run_options {
    std::vector<std::string> argv;        // argv[0] is the program's path
    std::string exec_path;                // when set, run this and pass argv[0] as given
    std::string cwd;                      // empty: the test's own folder
    std::optional<std::string> input;     // bytes fed through a pipe; none: stdin_path
    std::string stdin_path = "/dev/null"; // used when `input` is empty
    std::string stdout_path;              // empty: captured; else opened for writing
    bool close_stdout = false;            // start the child with descriptor 1 closed
    bool stdout_broken_pipe = false;      // descriptor 1 a pipe whose reader has gone
    bool as_nobody = false;               // when run by root, drop to user and group 65534 so permissions count
    long long file_size_limit = -1;       // RLIMIT_FSIZE in bytes; SIGXFSZ stays at its default
    long long open_files_limit = -1;      // RLIMIT_NOFILE; the child then starts with only descriptors 0-2 open
    long long data_limit_bytes = -1;      // RLIMIT_DATA in bytes, set in the child before exec; -1: none
    bool no_core_dump = false;            // RLIMIT_CORE 0: a signal that dumps core leaves no file
    double timeout_seconds = 30;          // the child is killed after this
    bool hold_stdin_open = false;         // with `input`: keep the pipe open after the input, until the child ends
    std::string signal_after_output;      // once stdout holds this text, send `signal_to_send` to the child (once)
    int signal_to_send = SIGINT;
    std::function<void(int pid)> on_start;  // called with the child's pid once it runs, before output is read
    // Measure the program's own time and peak resident memory: the child is
    // traced, so that the time runs from its exec to its exit and the memory
    // is read from /proc at its exit, leaving out the test process's memory
    // that a forked child starts with (and getrusage would count). Where
    // tracing is not permitted the program runs unmeasured. LeakSanitizer
    // cannot work in a traced process, so it is turned off for the child.
    bool measure = false;
};

struct run_result {
    int exit_code = -1;  // -1 when killed by a signal
    int signal = 0;      // the signal that ended the child, else 0
    bool timed_out = false;
    std::string out, err;
    double seconds = 0;      // wall time to the child's end; with `measure`, from its exec
    long peak_rss_kib = -1;  // with `measure`, its high-water mark of resident memory; -1: not measured
};

run_result run(const run_options& options);

// The command line that runs `argv` as on a file system without unnamed
// files: every O_TMPFILE open fails with EOPNOTSUPP (without-unnamed-files).
std::vector<std::string> without_unnamed_files(const std::vector<std::string>& argv);
// Why that cannot be done here, or "" when it can. Asked once.
const std::string& unnamed_files_stay();

// Shorthand: run `program` with `args` in `cwd`, stdin from /dev/null.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, std::optional<std::string> input = std::nullopt);

}  // namespace testsupport
