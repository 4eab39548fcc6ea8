// The console's width on Windows: the columns of its window, not of its
// (often wider) screen buffer.
#include <io.h>
#include <windows.h>

#include "platform/terminal_width.h"

namespace atrexpand {

std::size_t terminal_width(int fd) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (console == INVALID_HANDLE_VALUE) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return 0;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

}  // namespace atrexpand
