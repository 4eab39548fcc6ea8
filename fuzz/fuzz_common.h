// What both fuzz targets need: files in memory, and a stop that libFuzzer
// reports as a crash, with the input that caused it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

// A broken promise of the program under test: abort, so the run fails and
// keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) broken(what);
}

// A file that lives in memory, emptied for each input. Sparse like a file on
// disk, so a sector placed far out costs no memory.
struct memory_file {
    int fd = -1;
    explicit memory_file(const char* name) : fd(memfd_create(name, MFD_CLOEXEC)) {
        check(fd >= 0, "memfd_create");
    }
    void reset() const {
        check(ftruncate(fd, 0) == 0, "ftruncate");
        check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    }
    long size() const {
        struct stat st;
        check(fstat(fd, &st) == 0, "fstat");
        return static_cast<long>(st.st_size);
    }
    bool read_at(void* into, std::size_t n, long offset) const {
        return pread(fd, into, n, offset) == static_cast<ssize_t>(n);
    }
};

}  // namespace fuzz
