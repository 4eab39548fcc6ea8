// The single form: one archive into one new image, with the progress line,
// the success line and the messages of a failure on the console.
#pragma once

#include "decoding/expander.h"
#include "decoding/walk.h"
#include "expansion/file_names.h"
#include "platform/console.h"
#include "request.h"

namespace atrexpand {

// Expands n.archive into the new file n.image and prints the outcome;
// returns the exit code. An image already created stays after a failure,
// with what was written until then.
int run_single(expander& e, const run_options& options, const walk_settings& settings, const archive_names& n,
               console& c);

}  // namespace atrexpand
