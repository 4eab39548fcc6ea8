// Carrying out the plan of one archive through the run's file effects, and
// what came of it, as a value.
#pragma once

#include <vector>

#include "decoding/walk_outcome.h"
#include "many/archive_report.h"
#include "many/many_run.h"
#include "many/plan.h"
#include "platform/pending_image.h"

namespace atrexpand {

struct act_outcome {
    archive_result result = archive_result::failed;
    walk_outcome failure;  // failed: why (stopped or signalled: the run stops)
    std::vector<file_report> files;  // -x: each file's result, by the plan's index
    std::vector<leftover> leftovers;  // the temporary names found in the image's folder
};

// Makes, names or replaces p's image; nothing for a plan that writes
// nothing. First, where p says so, the leftovers of killed runs in the
// image's folder are removed. A failure leaves no pending file (m.pending.left tells of a
// temporary file that could not be removed).
[[nodiscard]] act_outcome act(many_run& m, const archive_plan& p);

}  // namespace atrexpand
