// Faults of the files: an image name that is taken, an image that cannot be
// created, an archive that cannot be read, standard output whose reader has
// gone. None of them may pass as success or harm a user's file. (The rows
// that need Unix permissions: permissions_test.cpp; POSIX names:
// posix_names_test.cpp; file-size limits:
// size_limits_test.cpp; a closed or full standard output:
// standard_output_test.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"
#include "file_faults.h"
#include "standard_output_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(
    entries, existing_image,
    ::testing::Values(
        taken_name_case{"file", [](const std::string& p) { write_file(p, {1, 2, 3}); }},
        taken_name_case{"directory", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }},
        taken_name_case{"dangling_link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere.atr", p.c_str()), 0); }},
        taken_name_case{"link_to_a_file",
                        [](const std::string& p) {
                            write_file(p + ".target", {1, 2, 3});
                            ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
                        }}),
    row_name());

TEST(existing_image, same_name_as_the_archive_is_refused) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    run_result r = run(ATREXPAND_PATH, {"a.dcm", "a.dcm"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I can't use \"a.dcm\" for output, it already exists.\n");
    EXPECT_EQ(read_file(dir.file("a.dcm")), build_archive(good));
}

INSTANTIATE_TEST_SUITE_P(places, image_creation,
                         ::testing::Values(creation_case{"missing_folder", "missing/a.atr", "No such file or directory"}),
                         row_name());

INSTANTIATE_TEST_SUITE_P(
    places, image_name_check,
    ::testing::Values(name_check_case{"name_too_long", std::string(300, 'n') + "/", "File name too long"}),
    row_name());

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(archive_reading);  // its rows need Unix permissions or names

class named_pipe : public ::testing::TestWithParam<bool> {};

TEST_P(named_pipe, works_and_may_end_early) {
    const bool complete = GetParam();
    temp_dir dir;
    std::thread writer = feed_named_pipe(dir.file("a.dcm"), build_archive(complete ? good : "pass 80 @1 raw 11*128"));
    run_result r = run(ATREXPAND_PATH, {"-q", "a"}, dir.path);
    writer.join();
    EXPECT_EQ(r.exit_code, complete ? 0 : 1);
    EXPECT_EQ(r.err, complete ? "" : "  EOF before end block.\n");
    bytes want = blank_image(single_density);
    put_sector(want, 1, 128, fill(128, 0x11));
    EXPECT_EQ(read_file(dir.file("a.atr")), want);
}

INSTANTIATE_TEST_SUITE_P(archives, named_pipe, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "complete" : "ending_early");
});

// A pipe whose reader has gone (`atrexpand game | true`).
void reader_gone(run_options& o) { o.stdout_broken_pipe = true; }

INSTANTIATE_TEST_SUITE_P(outputs, standard_output,
                         ::testing::Values(output_case{"reader_gone", reader_gone, "Broken pipe", false},
                                           output_case{"reader_gone_quiet", reader_gone, "", true}),
                         row_name());

}  // namespace
