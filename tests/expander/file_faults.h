// The tables of the files' faults whose rows differ in what they need
// beyond the program: the rows that need Unix permissions (a run as another
// user, for whom they count) are instantiated in permissions_test.cpp, in an
// executable of its own, and the others in files_test.cpp. Included once in
// each of those executables.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// A folder that user 65534 may enter and write, for runs as that user.
void open_to_all(const temp_dir& dir) { ::chmod(dir.path.c_str(), 0777); }

struct taken_name_case {
    const char* name;
    void (*make)(const std::string& path);  // makes the entry at the image's name
    bool as_nobody = false;                 // run as user 65534, for whom permissions count
};

void PrintTo(const taken_name_case& c, std::ostream* os) { *os << c.name; }

class existing_image : public ::testing::TestWithParam<taken_name_case> {};

TEST_P(existing_image, any_entry_of_that_name_is_refused_and_left_alone) {
    const taken_name_case& c = GetParam();
    temp_dir dir;
    open_to_all(dir);
    c.make(dir.file("a.atr"));
    write_file(dir.file("a.dcm"), build_archive(good));
    ::chmod(dir.file("a.dcm").c_str(), 0644);
    run_options o;
    o.argv = {ATREXPAND_PATH, "a"};
    o.cwd = dir.path;
    o.as_nobody = c.as_nobody;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I can't use \"a.atr\" for output, it already exists.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir.file("nowhere.atr")));
    struct stat st;
    if (::stat(dir.file("a.atr").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::chmod(dir.file("a.atr").c_str(), 0644);
        EXPECT_EQ(read_file(dir.file("a.atr")), (bytes{1, 2, 3}));
    }
}

struct creation_case {
    const char* name;
    const char* image;
    const char* reason;
    bool as_nobody = false;  // run as user 65534, for whom permissions count
};

void PrintTo(const creation_case& c, std::ostream* os) { *os << c.name; }

class image_creation : public ::testing::TestWithParam<creation_case> {};

TEST_P(image_creation, failure_names_the_file_and_the_reason) {
    const creation_case& c = GetParam();
    temp_dir dir;
    open_to_all(dir);
    ::mkdir(dir.file("locked").c_str(), 0555);
    write_file(dir.file("a.dcm"), build_archive(good));
    ::chmod(dir.file("a.dcm").c_str(), 0644);
    run_options o;
    o.argv = {ATREXPAND_PATH, "a", c.image};
    o.cwd = dir.path;
    o.as_nobody = c.as_nobody;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("I couldn't create \"") + c.image + "\" for output: " + c.reason + "\n");
    EXPECT_FALSE(exists(dir.file(c.image)));
}

// Only a test that finds the name says it is taken, and only one that finds
// nothing there says it is free: a test that fails is the archive's failure,
// with its reason, in either form. The image is named X.atr in each place.
struct name_check_case {
    const char* name;
    std::string place;  // the folder part of the names
    const char* reason;
    bool as_nobody = false;  // run as user 65534, for whom permissions count
};

void PrintTo(const name_check_case& c, std::ostream* os) { *os << c.name; }

class image_name_check : public ::testing::TestWithParam<name_check_case> {};

TEST_P(image_name_check, a_failed_test_is_neither_taken_nor_free) {
    const name_check_case& c = GetParam();
    temp_dir dir;
    open_to_all(dir);
    write_file(dir.file("a.dcm"), build_archive(good));
    ::chmod(dir.file("a.dcm").c_str(), 0644);
    ::mkdir(dir.file("closed").c_str(), 0666);  // no search: nothing inside can be tested
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    const std::string image = c.place + "X.atr";
    const std::string reason = c.reason;

    run_options o;
    o.cwd = dir.path;
    o.as_nobody = c.as_nobody;
    o.argv = {ATREXPAND_PATH, "a", image};
    run_result single = run(o);
    EXPECT_EQ(single.exit_code, 1);
    EXPECT_EQ(single.out, "");
    EXPECT_EQ(single.err, "I can't check \"" + image + "\" for output: " + reason + ".\n");

    o.argv = {ATREXPAND_PATH, "-m", c.place + "X"};
    run_result many = run(o);
    EXPECT_EQ(many.exit_code, 1);
    EXPECT_EQ(many.out, "0 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(many.err, c.place + "X.dcm: cannot check " + image + ": " + reason + "\n");

    ::chmod(dir.file("closed").c_str(), 0777);
    ::unlink(dir.file("loop").c_str());  // the listing would follow it
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.dcm", "closed"}));
}

struct unreadable_case {
    const char* name;
    const char* archive;  // as given
    std::string err;
    bool as_nobody = false;  // run as user 65534, for whom permissions count
};

void PrintTo(const unreadable_case& c, std::ostream* os) { *os << c.name; }

class archive_reading : public ::testing::TestWithParam<unreadable_case> {};

TEST_P(archive_reading, a_directory_or_unreadable_archive_is_reported) {
    const unreadable_case& c = GetParam();
    temp_dir dir;
    open_to_all(dir);
    ::mkdir(dir.file("d.dcm").c_str(), 0755);
    write_file(dir.file("secret.dcm"), build_archive(good));
    ::chmod(dir.file("secret.dcm").c_str(), 0);
    run_options o;
    o.argv = {ATREXPAND_PATH, c.archive};
    o.cwd = dir.path;
    o.as_nobody = c.as_nobody;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir.file("d.atr")));
    EXPECT_FALSE(exists(dir.file("secret.atr")));
}

}  // namespace
