// PARTCONV's program: banner, parameters, prompt, the files, the walk, and
// the report of a run-time error.
#pragma once

#include <span>

#include "decoding/converter.h"

namespace partconv {

// The whole program on `st`, whose console is attached (attach_console);
// `file_names` are the arguments after the program's name. Returns the exit
// code: 0 when the walk ended with the last pass, 1 for the usage line, an
// empty archive, a bad disk type, an unknown block type, an image that is
// the archive, an archive without a pass numbered 1 or one that ends before
// its last pass, else the run-time error number (after its report line).
// The files are closed (close_files). No memory is asked for on the way but
// the zero fill's block, whose lack is error 203.
[[nodiscard]] int run_partconv(converter& st, std::span<const char* const> file_names);

// Closes the image, a failure recorded in st.outcome unless an error came
// first, and lets go of the archive and of anything still open; false if
// the image failed to close.
[[nodiscard]] bool close_files(converter& st);

}  // namespace partconv
