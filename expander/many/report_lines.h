// The console lines of a many-form run: one per archive (more for a listed
// disk), and the summary.
#pragma once

#include <string>

#include "many/archive_report.h"
#include "request.h"

namespace atrexpand {

// A name as a line shows it: control characters as C escapes, so that a
// line stays one line.
std::string shown(const std::string& name);

// "92,176".
std::string with_thousands(std::size_t n);

// The archive's lines, each ending in a line feed: on standard output, or
// for a failure on standard error (`to_error`). Empty where -q leaves the
// archive out.
std::string report_lines(const archive_report& report, bool quiet, bool& to_error);

// "3 expanded, 0 skipped, 1 failed", "2 ok, 0 failed", "4 listed, 1 failed",
// and ", 2 not done" after a stop; with a line feed.
std::string summary_line(command_form form, const run_counts& counts);

}  // namespace atrexpand
