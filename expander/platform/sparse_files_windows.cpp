/*
 * Answers the file questions from the 64-bit stat calls, whose st_size also holds lengths past 2
 * GiB, and reports no holes.
 */
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/sparse_files.h"

namespace atrexpand {

int regular_file(const std::string& name, bool& regular) {
    struct _stat64 st;
    if (_stat64(name.c_str(), &st) != 0) return errno;
    regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    return 0;
}

int file_length(int fd, std::uint64_t& length) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return errno;
    length = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// Every byte is taken as data: the images are read whole.
std::uint64_t data_from(int, std::uint64_t from, std::uint64_t) { return from; }
// Paired with data_from, this gives a single run that reaches the file's end.
std::uint64_t data_end(int, std::uint64_t, std::uint64_t length) { return length; }

}  // namespace atrexpand
