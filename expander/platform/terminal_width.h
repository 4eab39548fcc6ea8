// The width of the terminal that text goes to. terminal_width cannot fail;
// it answers, as platform.h's few queries do.
#pragma once

#include <cstddef>

namespace atrexpand {

// The columns of the terminal (or console window) on the open descriptor
// fd; 0 when fd is no terminal or its width is unknown.
std::size_t terminal_width(int fd);

}  // namespace atrexpand
