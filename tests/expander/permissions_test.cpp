// The rows of the files' faults that need Unix permissions: the program runs
// as user 65534, for whom an unreadable file, a locked or unsearchable folder
// count; and the many forms' images as such a user and under any umask.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "expander_test_support.h"
#include "file_faults.h"

namespace {

// What `good` gives.
INSTANTIATE_TEST_SUITE_P(entries, existing_image,
                         ::testing::Values(taken_name_case{"unreadable_file",
                                                           [](const std::string& p) {
                                                               write_file(p, {1, 2, 3});
                                                               ::chmod(p.c_str(), 0);
                                                           },
                                                           true}),
                         row_name());

INSTANTIATE_TEST_SUITE_P(places, image_creation,
                         ::testing::Values(creation_case{"locked_folder", "locked/a.atr", "Permission denied", true}),
                         row_name());

INSTANTIATE_TEST_SUITE_P(places, image_name_check,
                         ::testing::Values(name_check_case{"unsearchable_folder", "closed/", "Permission denied", true}),
                         row_name());

INSTANTIATE_TEST_SUITE_P(
    archives, archive_reading,
    ::testing::Values(unreadable_case{"unreadable", "secret", "I couldn't open \"secret.dcm\" for reading.\n", true}),
    row_name());

// A user without privileges: unnamed files are linked through /proc, which
// needs none, and a folder the user may not write fails that archive alone.
TEST(many_permissions, an_unprivileged_user_gets_the_images) {
    temp_dir dir;
    ::chmod(dir.path.c_str(), 0777);
    ::mkdir(dir.file("locked").c_str(), 0555);
    write_file(dir.file("a.dcm"), build_archive(good));
    write_file(dir.file("locked/x.dcm"), build_archive(good));
    for (const char* f : {"a.dcm", "locked/x.dcm"}) ::chmod(dir.file(f).c_str(), 0644);
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a", "locked/x"};
    o.cwd = dir.path;
    o.as_nobody = true;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(r.err, "locked/x.dcm: I couldn't create \"locked/x.atr\" for output: Permission denied\n");
    EXPECT_EQ(read_file(dir.file("a.atr")), good_image());
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "locked", "locked/x.dcm"}));
    if (::geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(::stat(dir.file("a.atr").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

TEST(many_permissions, images_get_the_single_forms_mode_under_any_umask) {
    for (unsigned mask : {022u, 027u, 0u, 077u}) {
        temp_dir dir;
        write_file(dir.file("a.dcm"), build_archive(good));
        char script[128];
        std::snprintf(script, sizeof script, "umask %03o && \"$0\" -qm a && \"$0\" -q a single", mask);
        run_result r = run("/bin/sh", {"-c", script, ATREXPAND_PATH}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        struct stat many, single;
        ASSERT_EQ(::stat(dir.file("a.atr").c_str(), &many), 0);
        ASSERT_EQ(::stat(dir.file("single.atr").c_str(), &single), 0);
        EXPECT_EQ(many.st_mode & 07777, 0666u & ~mask) << std::oct << mask;
        EXPECT_EQ(many.st_mode & 07777, single.st_mode & 07777) << std::oct << mask;
    }
}

}  // namespace
