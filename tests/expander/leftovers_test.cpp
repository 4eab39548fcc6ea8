// What a killed run leaves, found by the next one: on a file system without
// unnamed files an image is written under a temporary name, which a run
// killed outright (SIGKILL) cannot remove. A many-form run that writes into
// that folder tells each such name on a line of its own, removes the one
// that no running process writes, and leaves alone one that a live run
// writes and every file that merely looks like one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const good = "pass 80 @1 raw 11*128 @2 end";
const char* const first_part = "pass 80 @1 raw 11*128 @2";

std::vector<std::string> temporary_names(const std::string& folder_path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_path)) {
        std::string n = entry.path().filename().string();
        if (n.rfind(".atrexpand-", 0) == 0) names.push_back(n);
    }
    return names;
}

// A run of `-m p` on temporary names, held in its read of p.dcm, a named
// pipe that got the first part of an archive; `while_held` runs once its
// temporary file is there, and the run then ends by `end_signal`.
void hold_a_run(const temp_dir& dir, int end_signal, const std::function<void(const std::string&)>& while_held) {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    std::atomic<int> pid{-1};
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        int fd = -1;
        while (!done && (fd = ::open(dir.file("p.dcm").c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0) return;
        bytes b = build_archive(first_part);
        EXPECT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        std::vector<std::string> held;
        for (int i = 0; i < 500 && !done && (held = temporary_names(dir.path)).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (held.size() == 1) while_held(held[0]);
        EXPECT_EQ(held.size(), 1u) << "the held run's temporary file";
        ::kill(pid, end_signal);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    });
    run_options o;
    o.argv = without_unnamed_files({ATREXPAND_PATH, "-m", "p"});
    o.cwd = dir.path;
    o.timeout_seconds = 10;
    o.on_start = [&](int child) { pid = child; };
    run_result r = run(o);
    done = true;
    feeder.join();
    EXPECT_EQ(r.signal, end_signal) << r.err;
}

TEST(leftovers, of_a_killed_run_are_removed_by_the_next) {
    if (!unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    temp_dir dir;
    hold_a_run(dir, SIGKILL, [](const std::string&) {});
    std::vector<std::string> left = temporary_names(dir.path);
    ASSERT_EQ(left.size(), 1u) << "SIGKILL leaves the temporary name";
    write_file(dir.file("a.dcm"), build_archive(good));
    run_result r = run(ATREXPAND_PATH, {"-m", "a"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, left[0] + ": left by an interrupted run; removed\n");
    EXPECT_EQ(r.out, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 0 failed\n");
    EXPECT_TRUE(temporary_names(dir.path).empty());
}

TEST(leftovers, of_a_live_run_stay) {
    if (!unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    run_result second;
    std::string held_name;
    hold_a_run(dir, SIGTERM, [&](const std::string& held) {
        held_name = held;
        second = run(ATREXPAND_PATH, {"-m", "a"}, dir.path);
        EXPECT_TRUE(exists(dir.file(held))) << "a live run's file was removed";
    });
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, held_name + ": being written by a running atrexpand; left alone\n");
    // The held run, stopped, removed its own.
    EXPECT_TRUE(temporary_names(dir.path).empty());
}

// Named like a temporary name, but no file of ours: a file of the user's
// (text, or empty), a folder, a link. Each is told and left; also in an
// output folder. A name of another shape is not looked at.
#ifdef WINDOWS_PROGRAMS
const std::string sep = "\\";
const std::vector<std::string> look_alikes = {".atrexpand-12-1.tmp", ".atrexpand-12-2.tmp", ".atrexpand-12-3.tmp"};
const std::string other_shape = ".atrexpand-x.tmp";
#else
const std::string sep = "/";
const std::vector<std::string> look_alikes = {".atrexpand-abc123", ".atrexpand-empty0", ".atrexpand-dir000",
                                              ".atrexpand-link00"};
const std::string other_shape = ".atrexpand-short";
#endif

TEST(leftovers, that_only_look_like_one_stay) {
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    write_file(dir.file("out/" + look_alikes[0]), to_bytes("my notes"));
    write_file(dir.file("out/" + look_alikes[1]), {});
    ASSERT_EQ(::chmod(dir.file("out/" + look_alikes[1]).c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.file("out/" + look_alikes[2]).c_str(), 0755), 0);
    if (look_alikes.size() > 3) {
        ASSERT_EQ(::symlink("nowhere", dir.file("out/" + look_alikes[3]).c_str()), 0);
    }
    write_file(dir.file("out/" + other_shape), {});
    write_file(dir.file("a.dcm"), build_archive(good));
    run_result r = run(ATREXPAND_PATH, {"--output-dir", "out", "a"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& name : look_alikes) {
        std::string line = "out" + sep + name + ": named like a temporary file, but not one; left alone\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
        EXPECT_TRUE(exists(dir.file("out/" + name))) << name;
    }
    EXPECT_EQ(r.err.find(other_shape), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("out/" + look_alikes[0])), to_bytes("my notes"));
    EXPECT_TRUE(exists(dir.file("out/a.atr")));
}

}  // namespace
