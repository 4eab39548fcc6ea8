// The line that tells what became of a temporary name that a run found in
// a folder it writes into (see pending_leftovers).
#pragma once

#include <string>

#include "platform/pending_image.h"

namespace atrexpand {

// `shown_name` is the entry's name as the lines show names; with `dry_run`
// nothing was removed, and the line only tells.
std::string leftover_line(const leftover& l, const std::string& shown_name, bool dry_run);

}  // namespace atrexpand
