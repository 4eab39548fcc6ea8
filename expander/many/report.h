// What the user reads of a many-form run, made from the plans and the
// outcomes alone: the progress line, each archive's line or JSON object,
// the stop line, and the summary.
#pragma once

#include <string>

#include "many/act.h"
#include "many/many_run.h"
#include "many/plan.h"
#include "request.h"

namespace atrexpand {

// "[2/5] name" in place of the one before, on a terminal.
void show_progress(many_run& m, const request& r, const std::string& archive);

// Counts the archive's outcome and shows it, after the leftovers found in
// its image's folder, each on a line of its own: its lines, or its JSON object
// (a failure then also as its line on standard error, for the one who
// watches); a stop as the stop line, which ends the run.
void report(many_run& m, const request& r, const archive_plan& p, const act_outcome& o);

// The stop of a run whose output takes no more (`err`), after the archive
// that met it: the run's own line, which ends it.
void report_output_full(many_run& m, const request& r, int err);

// A temporary file that could not be removed is named, so that the user can
// remove it.
void report_left_file(many_run& m, const std::string& archive);

// The summary line or object, and a standard output that took nothing.
void report_summary(many_run& m, const request& r);

}  // namespace atrexpand
