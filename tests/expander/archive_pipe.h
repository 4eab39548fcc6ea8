// The tests on an archive that arrives through a named pipe, so that a test
// knows how far the program got: the archives and their images, the pipe's
// writing end, a pause for the program to take what it got, and a run that
// a signal ends once it got so far.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Runs `argv` in `dir` on the archive p.dcm, a named pipe that gets
// first_part and then nothing; once `ready` holds, `sig` is sent, and
// `was_ready` tells whether it came to that.
inline testsupport::run_result signalled_run(const testsupport::temp_dir& dir, const std::vector<std::string>& argv,
                                             int sig, const std::function<bool()>& ready, bool& was_ready) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that ended early fails the feed, not the test binary
    EXPECT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    std::atomic<int> pid{-1};
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        // Without blocking, so that a program that never opens the pipe
        // cannot hold the test.
        int fd = -1;
        while (!done && (fd = ::open(dir.file("p.dcm").c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0) return;
        bytes b = build_archive(first_part);
        EXPECT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        for (int i = 0; i < 500 && !done && !(was_ready = pid > 0 && ready()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (was_ready) ::kill(pid, sig);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    });
    testsupport::run_options o;
    o.argv = argv;
    o.cwd = dir.path;
    o.no_core_dump = true;
    o.timeout_seconds = 10;
    o.on_start = [&](int child) { pid = child; };
    testsupport::run_result r = testsupport::run(o);
    done = true;
    feeder.join();
    return r;
}

}  // namespace expander_test
