// The sector blocks: each prints its sector line, rebuilds Buffer from its
// body, hands it to WriteSector and moves Sector on by one.
#pragma once

#include "converter_state.h"

namespace partconv {

[[nodiscard]] bool DumpBlock(converter_state& st);          // raw block
[[nodiscard]] bool FillBlock(converter_state& st);          // tail block
[[nodiscard]] bool HandleWeirdoBlock(converter_state& st);  // reversed-head block
// Run block; FillFirst selects the kind of its first run (the walk passes false).
[[nodiscard]] bool DumpRLEBlock(converter_state& st, bool FillFirst);
// Repeat block: Buffer unchanged; Sector moves on only for the sequential form.
[[nodiscard]] bool RepeatSector(converter_state& st, bool Sequential);

}  // namespace partconv
