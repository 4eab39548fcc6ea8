// What the user reads when the parts named with --join do not make one
// archive: the part at fault and what was expected of it.
#pragma once

#include <string>
#include <vector>

#include "decoding/split_parts.h"

namespace atrexpand {

// One line, without a line end, for a check that found a fault.
std::string part_fault_line(const part_check& c, const std::vector<std::string>& parts);

}  // namespace atrexpand
