// The five sector encodings. Each decoder reads exactly its block body,
// rebuilds the sector in sector_buffer and writes it once.
#pragma once

#include "decoding/expander.h"

namespace atrexpand {

void decode_reversed_head(expander& e);
void decode_runs(expander& e);
void decode_tail(expander& e);
void repeat_sector(expander& e);
void decode_raw(expander& e);

}  // namespace atrexpand
