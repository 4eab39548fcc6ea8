// The many forms' tests on an archive that arrives through a named pipe, so
// that a test knows how far the program got: the archives and their images,
// the pipe's writing end, and a pause for the program to take what it got.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"

namespace expander_test {

using testsupport::build_archive;

// first_part and last_part joined give piped_image().
inline const char* const last_part = "raw 22*128 @3 end";

inline bytes piped_image() {
    bytes b = good_image();
    put_sector(b, 2, 128, fill(128, 0x22));
    return b;
}

// The writing end of an archive that is a named pipe: open() waits until
// atrexpand has opened the archive, so the test knows how far it got.
struct pipe_writer {
    int fd = -1;
    explicit pipe_writer(const std::string& path) { fd = ::open(path.c_str(), O_WRONLY); }
    ~pipe_writer() { close(); }
    void write(const std::string& description) {
        bytes b = build_archive(description);
        ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

}  // namespace expander_test
