// atrexpand on a terminal: the Escape key stops it, other keys are swallowed
// without echo, and the terminal gets its modes back at every end; a signal
// that ends the run also removes the image it was making. As a job it holds
// the terminal only while in the foreground, takes it again as soon as it is
// continued there, and stops and continues without harm to the run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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

    explicit piped_run(const pty_options& options = {}) {
        ::signal(SIGPIPE, SIG_IGN);  // a program that ended early fails the feed, not the test binary
        EXPECT_EQ(::mkfifo(dir.file("a.dcm").c_str(), 0644), 0);
        pty_start(child, {ATREXPAND_PATH, "a"}, dir.path, options);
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

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The image of sectors 1..n, each filled with its own number.
bytes image_of_numbered_fills(unsigned n) {
    bytes want = blank_image(single_density);
    for (unsigned s = 1; s <= n; ++s) put_sector(want, s, 128, fill(128, static_cast<std::uint8_t>(s)));
    return want;
}

// The raw block that fills sector s with its own number, and the number of
// the sector after it.
std::string numbered_fill(unsigned s) {
    char block[32];
    std::snprintf(block, sizeof block, "raw %02X*128 @%u ", s % 256, s + 1);
    return block;
}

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
    bytes want = blank_image(single_density);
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

struct ending_signal {
    const char* name;
    int sig;
    bool typed;  // sent from the keyboard
};

void PrintTo(const ending_signal& c, std::ostream* os) { *os << c.name; }

class terminal : public ::testing::TestWithParam<ending_signal> {};

// The image the run was making goes (it was created exclusively, so it is
// the run's own), the terminal gets its modes back, and the signal ends the
// process.
TEST_P(terminal, a_signal_that_ends_the_run_removes_the_image_and_gives_the_modes_back) {
    const ending_signal& c = GetParam();
    piped_run p;
    p.feed("pass 80 @1 raw 11*128 @2");
    p.reach(2);
    ASSERT_TRUE(polling_modes(pty_modes(p.child)));
    ASSERT_TRUE(exists(p.dir.file("a.atr")));
    if (c.typed)
        pty_type(p.child, c.sig == SIGINT ? "\x03" : "\x1c");
    else
        ::kill(p.child.pid, c.sig);
    int status = pty_wait_exit(p.child, 10);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    EXPECT_EQ(listing(p.dir), std::vector<std::string>{"a.dcm"});
}

INSTANTIATE_TEST_SUITE_P(signals, terminal,
                         ::testing::Values(ending_signal{"ctrl_c", SIGINT, true}, ending_signal{"sigterm", SIGTERM, false},
                                           ending_signal{"sighup", SIGHUP, false},
                                           ending_signal{"ctrl_backslash", SIGQUIT, true}),
                         row_name());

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

// A job that reaches the foreground takes the keyboard from then on, however
// it got to the background: started with &, or stopped with Ctrl-Z and sent
// on with bg. While in the background it leaves the terminal's modes alone.
TEST(terminal, a_job_brought_to_the_foreground_takes_the_keyboard) {
    for (bool started_in_background : {true, false}) {
        const char* how = started_in_background ? "started with &" : "Ctrl-Z, bg";
        pty_options options;
        options.background = started_in_background;
        piped_run p(options);
        p.feed("pass 80 @1 " + numbered_fill(1));
        p.reach(2);
        if (!started_in_background) {
            ASSERT_TRUE(polling_modes(pty_modes(p.child))) << how;
            pty_type(p.child, "\x1a");
            ASSERT_TRUE(pty_wait_stopped(p.child, 10)) << how;
            pty_set_foreground(p.child, false);
            ::kill(p.child.pid, SIGCONT);  // bg
        }
        p.feed(numbered_fill(2));
        p.reach(3);
        EXPECT_TRUE(user_modes(pty_modes(p.child))) << how;
        pty_set_foreground(p.child, true);  // fg
        ::kill(p.child.pid, SIGCONT);
        p.feed(numbered_fill(3));
        p.reach(4);
        EXPECT_TRUE(polling_modes(pty_modes(p.child))) << how;
        pty_type(p.child, "\x1b");
        p.feed(numbered_fill(4) + "end");
        int status = pty_wait_exit(p.child, 10);
        EXPECT_TRUE(exited_with(status, 1)) << how << ": " << status;
        EXPECT_NE(p.child.output.find("Current sector:    5  Processing terminated by user.\r\n"), std::string::npos)
            << how << ": " << p.child.output;
        EXPECT_TRUE(user_modes(pty_modes(p.child))) << how;
        EXPECT_EQ(read_file(p.dir.file("a.atr")), image_of_numbered_fills(4)) << how;
    }
}

// Ctrl-Z while the archive arrives slowly: continued in the background the
// run leaves the terminal alone; continued in the foreground (fg) it takes
// the keyboard at once, before the archive's next bytes let the walk poll
// again, so that an Escape typed meanwhile is not echoed and stops the run.
TEST(terminal, continued_in_the_foreground_it_takes_the_keyboard_at_once) {
    piped_run p;
    p.feed("pass 80 @1 " + numbered_fill(1));
    p.reach(2);
    ASSERT_TRUE(polling_modes(pty_modes(p.child)));
    pty_type(p.child, "\x1a");
    ASSERT_TRUE(pty_wait_stopped(p.child, 10));
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    pty_set_foreground(p.child, false);
    ::kill(p.child.pid, SIGCONT);  // bg
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    pty_set_foreground(p.child, true);
    ::kill(p.child.pid, SIGCONT);  // fg
    bool taken = false;
    for (int i = 0; i < 200 && !(taken = polling_modes(pty_modes(p.child))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(taken) << "the modes wait for the next poll";
    pty_type(p.child, "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.feed(numbered_fill(2) + "end");
    int status = pty_wait_exit(p.child, 10);
    EXPECT_TRUE(exited_with(status, 1)) << status;
    EXPECT_EQ(p.child.output.find('\x1b'), std::string::npos) << "Escape echoed: " << p.child.output;
    EXPECT_NE(p.child.output.find("Processing terminated by user.\r\n"), std::string::npos) << p.child.output;
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
}

// Ctrl-Z, then bg: the run goes on to its end in the background without
// touching the terminal, so it is never stopped for that (the terminal
// lets background jobs write, as by default), and a line the user types
// meanwhile stays for the shell.
TEST(terminal, a_job_sent_to_the_background_runs_to_its_end_there) {
    piped_run p;
    p.feed("pass 80 @1 " + numbered_fill(1));
    p.reach(2);
    ASSERT_TRUE(polling_modes(pty_modes(p.child)));
    pty_type(p.child, "\x1a");
    ASSERT_TRUE(pty_wait_stopped(p.child, 10));
    EXPECT_TRUE(user_modes(pty_modes(p.child)));  // given back before the stop
    pty_set_foreground(p.child, false);
    ::kill(p.child.pid, SIGCONT);  // bg
    pty_type(p.child, "ls\n");
    p.feed(numbered_fill(2));
    p.reach(3);
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    p.feed(numbered_fill(3) + "end");
    int status = pty_wait_exit(p.child, 10);
    EXPECT_TRUE(exited_with(status, 0)) << status << (status < 0 ? " (did not end: stopped in the background?)" : "");
    EXPECT_NE(p.child.output.find("\ra.atr has been successfully decompressed.\r\n"), std::string::npos)
        << p.child.output;
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    EXPECT_EQ(read_file(p.dir.file("a.atr")), image_of_numbered_fills(3));
    ::fcntl(p.child.slave, F_SETFL, O_NONBLOCK);
    char typed[16];
    EXPECT_EQ(::read(p.child.slave, typed, sizeof typed), 3);
    EXPECT_EQ(std::string(typed, 3), "ls\n");
}

// The archive arrives slowly through a named pipe; while the walk waits for
// it the job is stopped and continued ten times (Ctrl-Z's SIGTSTP, which
// the program handles, and SIGSTOP, which it cannot) and its window changes
// size. No read fails: the image is exact and the run succeeds.
TEST(terminal, stops_and_continues_while_the_archive_arrives_slowly) {
    piped_run p;
    p.feed("pass 80 @1 " + numbered_fill(1));
    for (unsigned s = 2; s <= 11; ++s) {
        p.reach(s);
        if (HasFatalFailure()) return;
        ::kill(p.child.pid, s % 2 ? SIGSTOP : SIGTSTP);
        ASSERT_TRUE(pty_wait_stopped(p.child, 10)) << s;
        ::kill(p.child.pid, SIGWINCH);
        ::kill(p.child.pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(p.child.pid, SIGWINCH);
        p.feed(numbered_fill(s));
    }
    p.feed("end");
    int status = pty_wait_exit(p.child, 10);
    EXPECT_TRUE(exited_with(status, 0)) << status << ": " << p.child.output;
    EXPECT_EQ(p.child.output.find("Interrupted"), std::string::npos) << p.child.output;
    EXPECT_NE(p.child.output.find("\ra.atr has been successfully decompressed.\r\n"), std::string::npos);
    EXPECT_TRUE(user_modes(pty_modes(p.child)));
    EXPECT_EQ(read_file(p.dir.file("a.atr")), image_of_numbered_fills(11));
}

}  // namespace
