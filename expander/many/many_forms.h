// The forms that take many archives (-m, --output-dir, -r), the test form
// (-t) and the listing (-l): for each archive a plan is decided, carried out
// and reported, one line or JSON object per archive, then a summary.
#pragma once

#include "decoding/walk.h"
#include "many/many_run.h"
#include "request.h"

namespace atrexpand {

// Runs r's archives (r.form is many, test or list) with `settings` for
// their walks; with r.dry_run through the dry run's file effects in place
// of m.effects. Returns the exit code (0: nothing failed).
[[nodiscard]] int run_many(const request& r, const walk_settings& settings, many_run& m);

}  // namespace atrexpand
