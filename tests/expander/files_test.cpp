// Faults of the files: an image name that is taken, an image that cannot be
// created or written, an archive that cannot be read, standard output that
// takes nothing. None of them may pass as success or harm a user's file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const good = "pass 80 @1 raw 11*128 @2 end";

// A folder that user 65534 may enter and write, for runs as that user.
void open_to_all(const temp_dir& dir) { ::chmod(dir.path.c_str(), 0777); }

struct taken_name_case {
    const char* name;
    void (*make)(const std::string& path);  // makes the entry at the image's name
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
    o.as_nobody = true;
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

INSTANTIATE_TEST_SUITE_P(
    entries, existing_image,
    ::testing::Values(
        taken_name_case{"file", [](const std::string& p) { write_file(p, {1, 2, 3}); }},
        taken_name_case{"unreadable_file",
                        [](const std::string& p) {
                            write_file(p, {1, 2, 3});
                            ::chmod(p.c_str(), 0);
                        }},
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

struct creation_case {
    const char* name;
    const char* image;
    const char* reason;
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
    o.as_nobody = true;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("I couldn't create \"") + c.image + "\" for output: " + c.reason + "\n");
    EXPECT_FALSE(exists(dir.file(c.image)));
}

INSTANTIATE_TEST_SUITE_P(places, image_creation,
                         ::testing::Values(creation_case{"missing_folder", "missing/a.atr", "No such file or directory"},
                                           creation_case{"locked_folder", "locked/a.atr", "Permission denied"}),
                         row_name());

// Only a test that finds the name says it is taken, and only one that finds
// nothing there says it is free: a test that fails is the archive's failure,
// with its reason, in either form. The image is named X.atr in each place.
struct name_check_case {
    const char* name;
    std::string place;  // the folder part of the names
    const char* reason;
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
    o.as_nobody = true;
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

INSTANTIATE_TEST_SUITE_P(
    places, image_name_check,
    ::testing::Values(name_check_case{"file_as_folder", "a.dcm/", "Not a directory"},
                      name_check_case{"unsearchable_folder", "closed/", "Permission denied"},
                      name_check_case{"looping_link", "loop/", "Too many levels of symbolic links"},
                      name_check_case{"name_too_long", std::string(300, 'n') + "/", "File name too long"}),
    row_name());

struct size_limit_case {
    const char* name;
    long long limit;
    const char* archive;
    int exit_code;
};

void PrintTo(const size_limit_case& c, std::ostream* os) { *os << c.name; }

class image_writing : public ::testing::TestWithParam<size_limit_case> {};

// SIGXFSZ is at its default, as a shell leaves it, so the program must
// ignore it itself for the failed write to be reported.
TEST_P(image_writing, failure_is_never_success) {
    const size_limit_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(c.archive));
    run_options o;
    o.argv = {ATREXPAND_PATH, "a"};
    o.cwd = dir.path;
    o.file_size_limit = c.limit;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, 0);
    if (c.exit_code) {
        EXPECT_EQ(r.err, "\nI couldn't write \"a.atr\": File too large\n");
        EXPECT_EQ(r.out.find("successfully"), std::string::npos);
        EXPECT_TRUE(exists(dir.file("a.atr")));  // left on disk, as after every failure
    } else {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(file_size(dir.file("a.atr")), static_cast<long>(single_density_image_size));
    }
}

// Limits that stop the header, the zero fill, its last bytes, and a sector
// that would grow the file; the last limit fits exactly.
INSTANTIATE_TEST_SUITE_P(
    file_size_limits, image_writing,
    ::testing::Values(size_limit_case{"in_the_header_at_0", 0, good, 1},
                      size_limit_case{"in_the_header_at_10", 10, good, 1},
                      size_limit_case{"in_the_zero_fill", 50000, good, 1},
                      size_limit_case{"at_the_last_byte", 92175, good, 1},
                      size_limit_case{"in_a_sector_beyond_the_disk", 92176,
                                      "pass 80 @720 raw 11*128 @721 raw 22*128 @1 end", 1},
                      size_limit_case{"fitting_exactly", 92176, good, 0}),
    row_name());

struct unreadable_case {
    const char* name;
    const char* archive;  // as given
    std::string err;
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
    o.as_nobody = true;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir.file("d.atr")));
    EXPECT_FALSE(exists(dir.file("secret.atr")));
}

INSTANTIATE_TEST_SUITE_P(
    archives, archive_reading,
    ::testing::Values(unreadable_case{"directory", "d", "I couldn't read \"d.dcm\": Is a directory\n"},
                      unreadable_case{"unreadable", "secret", "I couldn't open \"secret.dcm\" for reading.\n"}),
    row_name());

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

struct output_case {
    const char* name;
    void (*direct)(run_options& o);
    const char* reason;
    bool quiet;
};

void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }

class standard_output : public ::testing::TestWithParam<output_case> {};

// Standard output that takes nothing: closed, a full device, or a pipe whose
// reader has gone (`atrexpand game | true`, SIGPIPE at its default as in a
// shell). The progress lines overflow the output's buffer long before the
// end, so the first write fails in the middle of the walk. The run then
// prints nothing more, finishes and closes the image, and only then reports
// the first failure. A quiet run prints nothing, so nothing fails.
TEST_P(standard_output, that_takes_nothing_fails_a_verbose_run_only) {
    const output_case& c = GetParam();
    const bytes archive = build_archive(numbered_sectors(700));
    temp_dir reference;
    write_file(reference.file("a.dcm"), archive);
    ASSERT_EQ(run(ATREXPAND_PATH, {"-q", "a"}, reference.path).exit_code, 0);
    const bytes whole = read_file(reference.file("a.atr"));

    temp_dir dir;
    write_file(dir.file("a.dcm"), archive);
    run_options o;
    o.argv = {ATREXPAND_PATH, c.quiet ? "-q" : "--", "a"};
    o.cwd = dir.path;
    c.direct(o);
    run_result r = run(o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, c.quiet ? 0 : 1);
    EXPECT_EQ(r.err, c.quiet ? "" : std::string("atrexpand: cannot write to standard output: ") + c.reason + "\n");
    EXPECT_EQ(read_file(dir.file("a.atr")), whole);
    EXPECT_EQ(read_file(dir.file("a.dcm")), archive);
}

void closed(run_options& o) { o.close_stdout = true; }
void full_device(run_options& o) { o.stdout_path = "/dev/full"; }
void reader_gone(run_options& o) { o.stdout_broken_pipe = true; }

INSTANTIATE_TEST_SUITE_P(
    outputs, standard_output,
    ::testing::Values(output_case{"closed", closed, "Bad file descriptor", false},
                      output_case{"closed_quiet", closed, "", true},
                      output_case{"full_device", full_device, "No space left on device", false},
                      output_case{"full_device_quiet", full_device, "", true},
                      output_case{"reader_gone", reader_gone, "Broken pipe", false},
                      output_case{"reader_gone_quiet", reader_gone, "", true}),
    row_name());

}  // namespace
