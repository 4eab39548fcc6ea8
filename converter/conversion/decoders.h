// The sector blocks: each prints its sector line, rebuilds sector_buffer from
// its body, hands it to write_sector and moves current_sector on by one.
#pragma once

#include "converter/conversion/converter_state.h"

namespace partconv {

[[nodiscard]] bool decode_raw(converter_state& st);
[[nodiscard]] bool decode_tail(converter_state& st);
[[nodiscard]] bool decode_reversed_head(converter_state& st);
// The first run of a run block is a copy run.
[[nodiscard]] bool decode_runs(converter_state& st);
// The buffer again, unchanged, for the current sector; current_sector moves
// on as after any other block, and the walk replaces it where the block
// names the next sector.
[[nodiscard]] bool repeat_sector(converter_state& st);

}  // namespace partconv
