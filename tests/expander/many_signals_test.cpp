// POSIX signals sent to the many forms mid-run.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

#include "archive_pipe.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct signal_case {
    const char* name;
    int sig;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

const auto signal_name = [](const ::testing::TestParamInfo<signal_case>& info) {
    return std::string(info.param.name);
};

class many_signals : public ::testing::TestWithParam<signal_case> {};

// The program mid-run: the images made stay, the one being written leaves
// nothing, the signal ends the run as it would have. (On temporary names,
// for every signal that ends a process: signals_test.cpp.)
TEST_P(many_signals, end_the_run_with_no_temporary_file) {
    const signal_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), build_archive(good));
    std::atomic<int> pid{-1};
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        settle();
        ::kill(pid, c.sig);
    });
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a", "p", "b"};
    o.cwd = dir.path;
    o.on_start = [&](int child) { pid = child; };
    // Standard output stays open for the run; the feeder ends it.
    run_result r = run(o);
    feeder.join();
    EXPECT_EQ(r.signal, c.sig);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "b.dcm", "p.dcm"}));
    EXPECT_EQ(read_file(dir.file("a.atr")), good_image());
}

INSTANTIATE_TEST_SUITE_P(each, many_signals,
                         ::testing::Values(signal_case{"sigint", SIGINT}, signal_case{"sigterm", SIGTERM},
                                           signal_case{"sighup", SIGHUP}, signal_case{"sigquit", SIGQUIT}),
                         signal_name);

}  // namespace
