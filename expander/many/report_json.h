// The JSON Lines of a many-form run (--json): one object per archive, then
// one summary object.
#pragma once

#include <string>

#include "many/archive_report.h"
#include "request.h"

namespace atrexpand {

// The archive's object as one line, with its line feed.
std::string report_json_line(const archive_report& report);

// {"summary": {...}} as one line, with its line feed; with "dry_run": true
// after -n.
std::string summary_json_line(command_form form, const run_counts& counts, bool dry_run = false);

}  // namespace atrexpand
