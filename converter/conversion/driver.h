// PARTCONV's program: banner, parameters, prompt, the files, the walk, and
// the report of a run-time error.
#pragma once

#include <span>

#include "converter/conversion/converter_state.h"

namespace partconv {

// The whole program on `st`, whose console is attached (attach_console);
// `file_names` are the arguments after the program's name. Returns the exit
// code: 0 when the walk ended with the last pass, 1 for the usage line, an
// empty archive, a bad disk type, an unknown block type, an image that is
// the archive, an archive without a pass numbered 1 or one that ends before
// its last pass, else the
// run-time error number (after its report line). The image is closed, and
// files still open are let go. No memory is asked for on the way but the
// zero fill's block, whose lack is error 203.
int run_partconv(converter_state& st, std::span<const char* const> file_names);

}  // namespace partconv
