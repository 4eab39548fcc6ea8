// The sector blocks: each prints its sector line, rebuilds sector_buffer from
// its body, hands it to write_sector and moves current_sector on by one.
#pragma once

#include "decoding/converter.h"

namespace partconv {

[[nodiscard]] bool decode_raw(converter& st);
[[nodiscard]] bool decode_tail(converter& st);
[[nodiscard]] bool decode_reversed_head(converter& st);
// The first run of a run block is a copy run.
[[nodiscard]] bool decode_runs(converter& st);
// The buffer again, unchanged, for the current sector; current_sector moves
// on as after any other block, and the walk replaces it where the block
// names the next sector.
[[nodiscard]] bool repeat_sector(converter& st);

}  // namespace partconv
