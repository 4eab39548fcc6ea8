// What a killed run leaves, found by the next one: on a file system without
// unnamed files an image is written under a temporary name, which a run
// killed outright (SIGKILL) cannot remove. A many-form run that writes into
// that folder tells each such name on a line of its own, removes the one
// that no running process writes, and leaves alone one that a live run
// writes. (Files that merely look like one: look_alikes_test.cpp.)
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "archive_pipe.h"
#include "dos2_disk.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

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
    std::vector<std::string> held;
    bool was_held = false;
    run_result r = signalled_run(
        dir, without_unnamed_files({ATREXPAND_PATH, "-m", "p"}), end_signal,
        [&] {
            held = temporary_names(dir.path);
            if (held.size() == 1) while_held(held[0]);
            return !held.empty();
        },
        was_held);
    EXPECT_EQ(held.size(), 1u) << "the held run's temporary file";
    EXPECT_EQ(r.signal, end_signal) << r.err;
}

TEST(leftovers, of_a_killed_run_are_removed_by_the_next) {
    if (!unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    temp_dir dir;
    hold_a_run(dir, SIGKILL, [](const std::string&) {});
    std::vector<std::string> left = temporary_names(dir.path);
    ASSERT_EQ(left.size(), 1u) << "SIGKILL leaves the temporary name";
    write_file(dir.file("a.dcm"), build_archive(good));
    // A dry run only tells.
    run_result dry = run(ATREXPAND_PATH, {"-n", "-m", "a"}, dir.path);
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.err, left[0] + ": left by an interrupted run; would be removed\n");
    EXPECT_EQ(temporary_names(dir.path), left);
    run_result r = run(ATREXPAND_PATH, {"-m", "a"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, left[0] + ": left by an interrupted run; removed\n");
    EXPECT_EQ(r.out, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 0 failed\n");
    EXPECT_TRUE(temporary_names(dir.path).empty());
}

// -x clears what a killed run left in a disk's folder that was there
// before the run, before its first file goes in.
TEST(leftovers, in_a_folder_of_extracted_files_are_removed) {
    if (!unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    temp_dir dir;
    hold_a_run(dir, SIGKILL, [](const std::string&) {});
    std::vector<std::string> left = temporary_names(dir.path);
    ASSERT_EQ(left.size(), 1u) << "SIGKILL leaves the temporary name";
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    ASSERT_EQ(::rename(dir.file(left[0]).c_str(), dir.file("d/" + left[0]).c_str()), 0);
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    disk.file(361, 0, 0x42, "ONE", "TXT", to_bytes("one"), {40});
    write_file(dir.file("d.dcm"), archive_of(disk));
    run_result dry = run(ATREXPAND_PATH, {"-n", "-x", "d"}, dir.path);
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.err, "d/" + left[0] + ": left by an interrupted run; would be removed\n");
    run_result r = run(ATREXPAND_PATH, {"-x", "d"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "d/" + left[0] + ": left by an interrupted run; removed\n");
    EXPECT_TRUE(temporary_names(dir.file("d")).empty());
    EXPECT_EQ(read_file(dir.file("d/ONE.TXT")), to_bytes("one"));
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

}  // namespace
