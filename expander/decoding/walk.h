// The walk over the archive's framing: pass headers, sector blocks handed to
// their decoders, sector numbers, end-of-pass blocks, and the rules for the
// archive's end.
#pragma once

#include "decoding/expander.h"
#include "decoding/walk_outcome.h"
#include "platform/console.h"

namespace atrexpand {

// What the walk needs to know of the run: whether Escape on the keyboard
// stops it (the caller set the keyboard up).
struct walk_settings {
    bool keyboard = false;
};

// Runs the walk to its end and says how it ended: done only after the last
// pass's end-of-pass block, when both files are closed. Needs e.reader at
// the archive's first byte, e.writer on a new, empty image, and first_byte.
// With `progress` set, each cycle shows the sector it has come to there.
walk_outcome walk(expander& e, const walk_settings& settings, text_output* progress);

}  // namespace atrexpand
