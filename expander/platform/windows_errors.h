// Windows only: a system error code as the errno value that every platform
// call returns, so that lines, kinds and JSON name a fault alike on both
// systems.
#pragma once

#include <windows.h>

namespace atrexpand {

// EIO for a code without a closer errno value.
int errno_of(DWORD error);

}  // namespace atrexpand
