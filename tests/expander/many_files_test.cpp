// The many forms and the file system: an image appears under its name only
// complete, and an image that appeared meanwhile is never replaced. (Signals:
// many_signals_test.cpp; Escape and the terminal: many_terminal_test.cpp;
// permissions and modes: permissions_test.cpp; file-size limits:
// size_limits_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "archive_pipe.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// --- Images appear complete and never replace ------------------------------

// The name is free when the run comes to the archive, and taken while the
// archive is read: the image is not given that name, the entry there stays.
TEST(many_appearing, an_image_that_appears_meanwhile_is_never_replaced) {
    temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), build_archive(good));
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        write_file(dir.file("p.atr"), {7, 7, 7});
        w.write(last_part);
    });
    run_result r = run(ATREXPAND_PATH, {"-m", "p", "b"}, dir.path);
    feeder.join();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "p.dcm: I can't use \"p.atr\" for output, it already exists.\n");
    EXPECT_EQ(r.out, "b.dcm: expanded to b.atr\n1 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(read_file(dir.file("p.atr")), (bytes{7, 7, 7}));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"b.atr", "b.dcm", "p.atr", "p.dcm"}));
}

// Until its archive has ended well, an image has no name: none shows while
// the archive is read, and a truncated one never gets one.
TEST(many_appearing, no_name_shows_before_the_image_is_complete) {
    temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    std::vector<std::string> seen_while_reading;
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        settle();
        seen_while_reading = listing(dir);
        w.write(last_part);
    });
    run_result r = run(ATREXPAND_PATH, {"-qm", "p"}, dir.path);
    feeder.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
#ifdef WINDOWS_PROGRAMS
    // Windows shows the image's temporary name meanwhile, never its own.
    EXPECT_EQ(std::count(seen_while_reading.begin(), seen_while_reading.end(), "p.atr"), 0);
#else
    EXPECT_EQ(seen_while_reading, std::vector<std::string>{"p.dcm"});
#endif
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"p.atr", "p.dcm"}));
    EXPECT_EQ(read_file(dir.file("p.atr")), piped_image());
}

}  // namespace
