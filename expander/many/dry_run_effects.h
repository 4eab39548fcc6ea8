// The file effects of a dry run (-n): nothing made, changed or removed.
// Every effect succeeds but the naming, which fails where the real one would
// on what is there (a name taken, a folder in the way of a replacement); the
// leftovers of killed runs are found, not removed.
#pragma once

#include "platform/file_effects.h"

namespace atrexpand {

const file_effects& dry_run_file_effects();

}  // namespace atrexpand
