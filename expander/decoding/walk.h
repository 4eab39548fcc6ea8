// The walk over the archive's framing: pass headers, sector blocks handed to
// their decoders, sector numbers, end-of-pass blocks, and the rules for the
// archive's end.
#pragma once

#include "decoding/expander.h"

namespace atrexpand {

// Runs the walk to its end and returns the exit code: 0 only after the last
// pass's end-of-pass block, when both files are closed. Needs e.reader at
// the archive's first byte, e.writer on a new, empty image, and first_byte.
int walk(expander& e);

}  // namespace atrexpand
