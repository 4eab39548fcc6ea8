/*
 * Answers questions about a file's kind, length and holes with stat, fstat and lseek. data_from
 * and data_end both go through seek_for, each passing the fallback that makes an unknown layout
 * count as data.
 */
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/sparse_files.h"

namespace atrexpand {

namespace {

// lseek with SEEK_DATA or SEEK_HOLE; `otherwise` where the system or the file
// system cannot tell.
std::uint64_t seek_for(int fd, std::uint64_t from, int whence, std::uint64_t otherwise, std::uint64_t length) {
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    // This also moves the descriptor's file offset, so a plain read afterwards starts at the place
    // found, not where the last one stopped.
    off_t at = lseek(fd, static_cast<off_t>(from), whence);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    // SEEK_HOLE fails this way too, when `from` is at or past the file's end.
    if (errno == ENXIO) return length;  // no data after `from`
#else
    (void)fd, (void)from, (void)whence, (void)length;
#endif
    return otherwise;
}

}  // namespace

int regular_file(const std::string& name, bool& regular) {
    struct stat st;
    int r;
    do r = stat(name.c_str(), &st);
    while (r != 0 && call_again(errno));
    if (r != 0) return errno;
    regular = S_ISREG(st.st_mode);
    return 0;
}

int file_length(int fd, std::uint64_t& length) {
    struct stat st;
    int r;
    do r = fstat(fd, &st);
    while (r != 0 && call_again(errno));
    if (r != 0) return errno;
    length = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

std::uint64_t data_from(int fd, std::uint64_t from, std::uint64_t length) {
    return seek_for(fd, from, SEEK_DATA, from, length);
}

std::uint64_t data_end(int fd, std::uint64_t from, std::uint64_t length) {
    // Without hole information, data from 0 in a 1000-byte file ends at 1000.
    return seek_for(fd, from, SEEK_HOLE, length, length);
}

}  // namespace atrexpand
