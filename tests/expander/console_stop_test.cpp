// Ctrl-C on Windows, under Wine: a helper on the same console sends it
// while the many forms wait in a read of a named pipe whose writer stalls
// inside a block. The run ends within a second, with the stop's line and
// summary, the exit status of a process that Ctrl-C ended, and no pending
// file. Wine gives the programs a console only on a terminal: the helper
// runs on a pseudo-terminal. (Wine sends no Ctrl-Break to a console.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"
#include "pseudo_terminal.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// Two raw sectors; what is sent stops inside the second one's data.
const char* const archive = "pass 80 @1 raw 11*128 @2 raw 22*128 @3 end";
constexpr std::size_t sent_bytes = 200;

// A path of this system as Wine's drive Z: names it.
std::string windows_path(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

TEST(console_stop, ctrl_c_ends_a_many_form_run_while_a_read_waits) {
    ::signal(SIGPIPE, SIG_IGN);
    temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    // The writer is there first: Wine opens a named pipe without waiting
    // for one, and would read its end at once.
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        int fd = ::open(dir.file("p.dcm").c_str(), O_WRONLY);
        if (fd < 0) return;
        bytes b = build_archive(archive);
        EXPECT_EQ(::write(fd, b.data(), sent_bytes), static_cast<ssize_t>(sent_bytes));
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
    });
    pty_child child;
    temp_dir report_dir;
    const std::string report = report_dir.file("report");
    // The event goes out once the program has long been waiting in its read.
    pty_start(child,
              {PROGRAM_LAUNCHER, CONSOLE_EVENT_PATH, windows_path(report), "4000", windows_path(ATREXPAND_PATH), "-m",
               "p"},
              dir.path);
    int status = pty_wait_exit(child, 30);
    done = true;
    // A writer still waiting for a reader is let go.
    int unblock = ::open(dir.file("p.dcm").c_str(), O_RDONLY | O_NONBLOCK);
    feeder.join();
    if (unblock >= 0) ::close(unblock);
    ASSERT_TRUE(WIFEXITED(status)) << child.output;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the helper: " << child.output;
    bytes said = read_file(report);
    const std::string told(said.begin(), said.end());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(told, m, std::regex("ended ([0-9]+) ms after the event, exit 0x([0-9a-f]+)")))
        << told;
    EXPECT_LT(std::stoi(m[1].str()), 1000) << told;
    EXPECT_EQ(m[2].str(), "c000013a") << told;
    // The console's output comes with its escape sequences around each
    // line: the lines are looked for as they stand.
    EXPECT_NE(child.output.find("p.dcm: stopped by a signal (SIGINT)"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("0 expanded, 0 skipped, 0 failed, 1 not done"), std::string::npos) << child.output;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"p.dcm"});
}

}  // namespace
