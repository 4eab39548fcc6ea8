// POSIX only: what stands at a path, asked again where a signal
// interrupts the call.
#pragma once

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/platform.h"

namespace atrexpand {

// stat, or lstat without follow_link: 0 or the errno value.
inline int stat_of(const std::string& path, struct stat& st, bool follow_link) {
    int r;
    do r = follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    while (r < 0 && call_again(errno));
    return r == 0 ? 0 : errno;
}

}  // namespace atrexpand
