// The many forms on a terminal: progress lines, Escape, the terminal's modes.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

#include "archive_pipe.h"
#include "expander_test_support.h"
#include "pseudo_terminal.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// On a terminal: a progress line per archive in place of the sector counter;
// Escape stops the run at once, and the summary counts what was done.
TEST(many_terminal, escape_stops_the_run_and_keeps_the_images_made) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), build_archive(good));
    pty_child child;
    pty_start(child, {ATREXPAND_PATH, "-m", "a", "p", "b"}, dir.path);
    pipe_writer w(dir.file("p.dcm"));
    w.write(first_part);
    ASSERT_TRUE(pty_wait_for(child, "[2/3] p.dcm", 10)) << child.output;
    settle();
    // Seen while the read waits: no more bytes are needed.
    pty_type(child, "\x1b");
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string& out = child.output;
    EXPECT_NE(out.find("\r[1/3] a.dcm"), std::string::npos) << out;
    EXPECT_NE(out.find("a.dcm: expanded to a.atr\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("p.dcm: Processing terminated by user.\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 expanded, 0 skipped, 0 failed, 2 not done\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[3/3]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Current sector"), std::string::npos) << out;
    EXPECT_TRUE(user_modes(pty_modes(child)));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "b.dcm", "p.dcm"}));
}

// A progress line longer than the terminal is wide is cut, so that it never
// wraps into rows that the next one cannot overwrite.
TEST(many_terminal, progress_fits_the_terminal) {
    temp_dir dir;
    std::string long_name(70, 'n');
    write_file(dir.file(long_name + ".dcm"), build_archive(good));
    pty_child child;
    pty_options o;
    o.columns = 40;
    pty_start(child, {ATREXPAND_PATH, "-m", long_name}, dir.path, o);
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string& out = child.output;
    std::size_t start = out.find("\r[1/1] ");
    ASSERT_NE(start, std::string::npos) << out;
    std::size_t end = out.find('\r', start + 1);
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.substr(start + 1, end - start - 1), "[1/1] " + std::string(33, 'n'));
    EXPECT_NE(out.find(long_name + ".dcm: expanded to " + long_name + ".atr\r\n"), std::string::npos) << out;
}

// The total counts the archives the run takes: the names given and listed
// less those that --exclude leaves out; --join's parts are one archive.
TEST(many_terminal, progress_counts_the_archives_taken) {
    temp_dir dir;
    for (const char* name : {"a.dcm", "b.dcm", "c.dcm", "d.dcm"}) write_file(dir.file(name), build_archive(good));
    write_file(dir.file("list"), bytes{'d', '\n'});
    pty_child child;
    pty_start(child, {ATREXPAND_PATH, "-t", "a", "b", "c", "--exclude=b", "--files-from=list"}, dir.path);
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.output;
    for (const char* shown : {"\r[1/3] a.dcm", "\r[2/3] c.dcm", "\r[3/3] d"})
        EXPECT_NE(child.output.find(shown), std::string::npos) << shown << child.output;
    EXPECT_EQ(child.output.find("/4]"), std::string::npos) << child.output;
    write_file(dir.file("p1.dcm"), build_archive("pass9 01 @1 raw 11*128 @2 end"));
    write_file(dir.file("p2.dcm"), build_archive("pass9 82 @3 raw 22*128 @4 end"));
    pty_child join;
    pty_start(join, {ATREXPAND_PATH, "-t", "--join", "p1", "p2"}, dir.path);
    status = pty_wait_exit(join, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << join.output;
    EXPECT_NE(join.output.find("\r[1/1] p1.dcm"), std::string::npos) << join.output;
}

TEST(many_terminal, quiet_shows_no_progress) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    pty_child child;
    pty_start(child, {ATREXPAND_PATH, "-qm", "a"}, dir.path);
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.output, "1 expanded, 0 skipped, 0 failed\r\n");
}

}  // namespace
