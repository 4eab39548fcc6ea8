// Support for the hardening tests: a runner that measures a child's peak
// memory and time, and snapshots of a folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace hardening {

using testsupport::bytes;

struct measured_run {
    int exit_code = -1;        // -1 when killed by a signal
    int signal = 0;
    bool timed_out = false;
    double seconds = 0;        // wall time from exec to exit
    long peak_rss_kib = -1;    // the program's own high-water mark of resident memory; -1: not measured
    std::string err;           // standard error
};

// Runs argv[0] with stdin from /dev/null and stdout to `stdout_path` in `cwd`.
// The peak resident memory is the program's own: read from /proc at its exit
// (the child is traced for that), so the test process's memory, which a
// forked child starts with and which getrusage would count, stays out of it.
// Where tracing is not permitted the program runs unmeasured.
measured_run run_measured(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::string& stdout_path = "/dev/null", double timeout_seconds = 120);

// The programs are built with AddressSanitizer: memory figures are much larger.
constexpr bool sanitized_build =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// One entry of a folder as the user sees it.
struct entry {
    char type = '?';  // f file, d folder, l link, p pipe
    unsigned mode = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;  // any write or change of the entry shows here
    std::string content;  // a file's bytes, a link's target
    bool operator==(const entry&) const = default;
};
using snapshot = std::map<std::string, entry>;  // by path relative to the folder

// Every entry below `folder`, recursively (links not followed).
snapshot take_snapshot(const std::string& folder);

}  // namespace hardening
