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

// A disk's first pass is number 1; an archive that numbers none of its
// passes has 0 there. Any other first pass begins a later part of a split
// archive.
constexpr bool begins_disk(std::uint8_t first_pass_number) { return first_pass_number <= 1; }

// A walk's outcome where only a whole disk will do: one whose first pass
// does not begin a disk read a part of a split archive, a middle part
// when it ended after a pass that is not the last, a later part when it
// ended with the last pass. Other outcomes stay as they are.
[[nodiscard]] walk_outcome as_whole_disk(const expander& e, const walk_outcome& o);

}  // namespace atrexpand
