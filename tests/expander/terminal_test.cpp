// atrexpand on a terminal: the Escape key stops it, other keys are swallowed
// without echo, and the terminal gets its modes back at every end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"
#include "pseudo_terminal.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// The archive comes through a named pipe, so the test decides how far the
// walk can get before a key arrives.
struct piped_run {
    temp_dir dir;
    pty_child child;
    int pipe_fd = -1;

    piped_run() {
        EXPECT_EQ(::mkfifo(dir.file("a.dcm").c_str(), 0644), 0);
        pty_start(child, {ATREXPAND_PATH, "a"}, dir.path);
        pipe_fd = ::open(dir.file("a.dcm").c_str(), O_WRONLY);  // waits for atrexpand to open it
    }
    ~piped_run() {
        if (pipe_fd >= 0) ::close(pipe_fd);
    }
    void feed(const std::string& description) {
        bytes b = build_archive(description);
        ASSERT_EQ(::write(pipe_fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Waits until the walk shows sector n and sits reading the pipe.
    void reach(unsigned n) {
        char line[32];
        std::snprintf(line, sizeof line, "Current sector: %4u", n);
        ASSERT_TRUE(pty_wait_for(child, line, 10)) << child.output;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

bool polling_modes(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO); }
bool user_modes(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(terminal, escape_stops_the_walk_and_keeps_the_sectors_written) {
    piped_run p;
    p.feed("pass 80 @1 raw 11*128 @2 raw 22*128 @3");
    p.reach(3);
    EXPECT_TRUE(polling_modes(pty_modes(p.child)));
    pty_type(p.child, "\x1b");
    p.feed("raw 33*128 @4 raw 44*128 @5 end");
    int status = pty_wait_exit(p.child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(p.child.output.find("Current sector:    4  Processing terminated by user.\r\n"), std::string::npos)
        << p.child.output;
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    bytes want = empty_image(0);
    put_sector(want, 1, 128, fill(128, 0x11));
    put_sector(want, 2, 128, fill(128, 0x22));
    put_sector(want, 3, 128, fill(128, 0x33));
    EXPECT_EQ(read_file(p.dir.file("a.atr")), want);
}

TEST(terminal, other_keys_are_swallowed_without_echo) {
    piped_run p;
    p.feed("pass 80 @1 raw 11*128 @2");
    p.reach(2);
    pty_type(p.child, "xyz\n");
    p.feed("raw 22*128 @3 end");
    int status = pty_wait_exit(p.child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(p.child.output.find("xyz"), std::string::npos) << p.child.output;
    EXPECT_NE(p.child.output.find("\ra.atr has been successfully decompressed.\r\n"), std::string::npos);
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
}

TEST(terminal, modes_come_back_when_a_signal_ends_the_run) {
    struct {
        const char* name;
        int sig;
        bool typed;  // sent from the keyboard
    } cases[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},
                 {"Ctrl-\\", SIGQUIT, true}};
    for (const auto& c : cases) {
        piped_run p;
        p.feed("pass 80 @1 raw 11*128 @2");
        p.reach(2);
        ASSERT_TRUE(polling_modes(pty_modes(p.child))) << c.name;
        if (c.typed)
            pty_type(p.child, c.sig == SIGINT ? "\x03" : "\x1c");
        else
            ::kill(p.child.pid, c.sig);
        int status = pty_wait_exit(p.child, 10);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.name;
        EXPECT_TRUE(user_modes(pty_modes(p.child))) << c.name;
    }
}

// A script's loop that feeds names through standard input keeps all of it:
// the keyboard is only read when it is a terminal.
TEST(terminal, standard_input_from_a_pipe_is_never_read) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive("pass 80 @1 raw 11*128 @2 end"));
    const std::string input = "\x1b" "b.dcm\nc.dcm\n";
    run_result r = run("/bin/sh", {"-c", std::string("'") + ATREXPAND_PATH + "' -q a && cat"}, dir.path, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, input);
}

// `atrexpand game | true` typed at a terminal: the keyboard is polled as
// usual while the output has nowhere to go, and the run still ends with a
// whole image, its report, and the terminal's modes back.
TEST(terminal, output_to_a_pipe_whose_reader_has_gone) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(numbered_sectors(700)));
    ASSERT_EQ(run(ATREXPAND_PATH, {"-q", "a", "whole.atr"}, dir.path).exit_code, 0);
    pty_child child;
    pty_options options;
    options.stdout_broken_pipe = true;
    pty_start(child, {ATREXPAND_PATH, "a"}, dir.path, options);
    int status = pty_wait_exit(child, 10);
    EXPECT_TRUE(exited_with(status, 1)) << status;
    EXPECT_EQ(child.output, "atrexpand: cannot write to standard output: Broken pipe\r\n");
    EXPECT_TRUE(user_modes(pty_modes(child)));
    EXPECT_EQ(read_file(dir.file("a.atr")), read_file(dir.file("whole.atr")));
}

}  // namespace
