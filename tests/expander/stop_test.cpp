// A stop asked for while a read waits: the archive is a named pipe whose
// writer stalls in the middle of a block and keeps the pipe open, so the
// program sits in a read that no byte ends. Each form, each signal that
// stops a run: the process ends within a second of the signal, by that
// signal, with nothing half-made left; the many forms print their summary
// with the archive counted as not done (SIGQUIT ends them at once, without
// one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"
#include "pseudo_terminal.h"

namespace {

using namespace expander_test;
using namespace testsupport;

using steady = std::chrono::steady_clock;

// Two raw sectors; what is sent stops inside the second one's data.
const char* const archive = "pass 80 @1 raw 11*128 @2 raw 22*128 @3 end";
constexpr std::size_t sent_bytes = 200;

struct form_row {
    const char* name;
    std::vector<std::string> args;  // before the archive's name
    const char* summary;            // the stop's summary; "" for the single form
};

struct stop_signal {
    const char* name;
    const char* shown;  // as the stop's line names it
    int sig;
};

struct stop_row {
    form_row form;
    stop_signal signal;
    std::string name;
};

void PrintTo(const stop_row& r, std::ostream* os) { *os << r.name; }

std::vector<stop_row> rows() {
    const std::vector<form_row> forms = {
        {"single", {"-q"}, ""},
        {"many", {"-m"}, "0 expanded, 0 skipped, 0 failed, 1 not done\n"},
        {"output_dir", {"--output-dir", "out"}, "0 expanded, 0 skipped, 0 failed, 1 not done\n"},
        {"recursive", {"-r", "--output-dir", "out"}, "0 expanded, 0 skipped, 0 failed, 1 not done\n"},
        {"test", {"-t"}, "0 ok, 0 failed, 1 not done\n"},
        {"list", {"-l"}, "0 listed, 0 failed, 1 not done\n"},
    };
    const std::vector<stop_signal> signals = {
        {"sigint", "SIGINT", SIGINT}, {"sigterm", "SIGTERM", SIGTERM}, {"sighup", "SIGHUP", SIGHUP},
        {"sigquit", "SIGQUIT", SIGQUIT}};
    std::vector<stop_row> out;
    for (const form_row& f : forms)
        for (const stop_signal& s : signals) out.push_back({f, s, std::string(f.name) + "_" + s.name});
    return out;
}

class stop_while_a_read_waits : public ::testing::TestWithParam<stop_row> {};

TEST_P(stop_while_a_read_waits, ends_the_run_within_a_second) {
    const stop_row& row = GetParam();
    ::signal(SIGPIPE, SIG_IGN);
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    bytes b = build_archive(archive);
    ASSERT_GT(b.size(), sent_bytes + 64);
    std::atomic<int> pid{-1};
    std::atomic<bool> done{false}, sent{false};
    steady::time_point signalled{};
    std::thread feeder([&] {
        int fd = -1;
        while (!done && (fd = ::open(dir.file("p.dcm").c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0) return;
        if (::write(fd, b.data(), sent_bytes) == static_cast<ssize_t>(sent_bytes)) {
            // Once the program has taken every byte sent, it waits for more.
            int queued = 1;
            for (int i = 0; i < 500 && !done && queued > 0; ++i) {
                if (::ioctl(fd, FIONREAD, &queued) != 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (queued == 0 && !done) {
                signalled = steady::now();
                sent = true;
                ::kill(pid, row.signal.sig);
            }
        }
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    });
    run_options o;
    o.argv = {ATREXPAND_PATH};
    o.argv.insert(o.argv.end(), row.form.args.begin(), row.form.args.end());
    o.argv.push_back("p.dcm");
    o.cwd = dir.path;
    o.no_core_dump = true;
    o.timeout_seconds = 10;
    o.on_start = [&](int child) { pid = child; };
    run_result r = run(o);
    steady::time_point ended = steady::now();
    done = true;
    feeder.join();
    ASSERT_TRUE(sent) << "the program never took the bytes sent: " << r.err;
    EXPECT_LT(std::chrono::duration<double>(ended - signalled).count(), 1.0);
    EXPECT_EQ(r.signal, row.signal.sig) << "exit " << r.exit_code << ": " << r.err;
    // Nothing half-made: no image, no temporary name, no folder.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"out", "p.dcm"}));
    bool summary = *row.form.summary && row.signal.sig != SIGQUIT;
    EXPECT_EQ(r.out, summary ? row.form.summary : "");
    if (summary) {
        EXPECT_EQ(r.err, std::string("p.dcm: stopped by a signal (") + row.signal.shown + ")\n");
    }
}

INSTANTIATE_TEST_SUITE_P(each, stop_while_a_read_waits, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// Escape on a terminal, typed while the read waits: the many forms stop as
// at once as for a signal, with the stop's line and summary; also where an
// image is there, whose comparison needs the archive decoded first, and
// which stays as it was.
TEST(stall_terminal, escape_stops_a_many_form_run_while_a_read_waits) {
    ::signal(SIGPIPE, SIG_IGN);
    for (bool image_there : {false, true}) {
        SCOPED_TRACE(image_there ? "image there" : "no image");
        temp_dir dir;
        ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
        const bytes old_image = to_bytes("an image of the user's");
        if (image_there) write_file(dir.file("p.atr"), old_image);
        pty_child child;
        pty_start(child, {ATREXPAND_PATH, "-m", "p"}, dir.path);
        int fd = ::open(dir.file("p.dcm").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        bytes b = build_archive(archive);
        ASSERT_EQ(::write(fd, b.data(), sent_bytes), static_cast<ssize_t>(sent_bytes));
        int queued = 1;
        for (int i = 0; i < 500 && queued > 0; ++i) {
            ASSERT_EQ(::ioctl(fd, FIONREAD, &queued), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        steady::time_point typed = steady::now();
        pty_type(child, "\x1b");
        int status = pty_wait_exit(child, 10);
        double seconds = std::chrono::duration<double>(steady::now() - typed).count();
        ::close(fd);
        EXPECT_LT(seconds, 1.0) << image_there;
        ASSERT_TRUE(WIFEXITED(status)) << image_there;
        EXPECT_EQ(WEXITSTATUS(status), 1) << image_there;
        const std::string& out = child.output;
        EXPECT_NE(out.find("p.dcm: Processing terminated by user.\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("0 expanded, 0 skipped, 0 failed, 1 not done\r\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Interrupted system call"), std::string::npos) << out;
        if (image_there) {
            EXPECT_EQ(listing(dir), (std::vector<std::string>{"p.atr", "p.dcm"}));
            EXPECT_EQ(read_file(dir.file("p.atr")), old_image);
        } else {
            EXPECT_EQ(listing(dir), std::vector<std::string>{"p.dcm"});
        }
    }
}

}  // namespace
