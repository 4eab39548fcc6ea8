// The terminal's width on POSIX: the window size that the terminal holds.
#include <cerrno>
#include <sys/ioctl.h>

#include "platform/terminal_width.h"

namespace atrexpand {

std::size_t terminal_width(int fd) {
    winsize size = {};
    int r;
    do r = ::ioctl(fd, TIOCGWINSZ, &size);
    while (r < 0 && errno == EINTR);
    return r == 0 ? size.ws_col : 0;
}

}  // namespace atrexpand
