// The walk over the archive's framing: one block per cycle, dispatched by its
// type byte to the pass header, the end-of-pass block or a sector decoder,
// and the sector number that follows a sector block without the sequential
// flag.
#pragma once

#include <cstdint>

#include "decoding/converter.h"

namespace partconv {

// The type bytes that the walk takes. The pass header of a multi-part
// archive (dcm::multi_part_header) is none of them.
bool is_block_type(std::uint8_t type);

// A type byte the walk does not take: prints "Unknown header encountered;
// aborting.", waits for a line and stops the run with exit code 1.
[[nodiscard]] bool refuse_unknown_type(converter& st);

// Walks from the reader's next byte, with sector 1 as the current sector,
// until the last pass's end-of-pass block or the archive's end; false where
// a run-time error or a stop ended it first. A walk that made no image (no
// pass numbered 1) or that met the archive's end before the last pass's end
// block says so on the error stream and stops the run with exit code 1.
[[nodiscard]] bool walk(converter& st);

// The walk alone, on the archive and image already in `st` (reader,
// writer): for fuzz targets and tests. Prints no report; returns the exit
// code, with the error number and its call site left in st.outcome.
[[nodiscard]] int convert(converter& st);

}  // namespace partconv
