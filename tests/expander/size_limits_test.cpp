// File-size limits (RLIMIT_FSIZE) that stop a write: the single form reports
// it and never passes as success, the many forms leave no image.
#include <gtest/gtest.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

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

// A write that fails (here past a file-size limit: in the header, in the
// length of the zero-filled area, in a sector that would grow the file)
// fails that archive; no image and no temporary file stay.
TEST(many_appearing, a_failed_write_leaves_no_image) {
    struct {
        long long limit;
        const char* archive;
    } cases[] = {{10, good}, {50000, good}, {92176, "pass 80 @720 raw 11*128 @721 raw 22*128 @1 end"}};
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.file("a.dcm"), build_archive(c.archive));
        run_options o;
        o.argv = {ATREXPAND_PATH, "-m", "a"};
        o.cwd = dir.path;
        o.file_size_limit = c.limit;
        run_result r = run(o);
        EXPECT_EQ(r.exit_code, 1) << c.limit;
        EXPECT_EQ(r.signal, 0) << c.limit;
        EXPECT_EQ(r.err, "a.dcm: I couldn't write \"a.atr\": File too large\n") << c.limit;
        EXPECT_EQ(r.out, "0 expanded, 0 skipped, 1 failed\n") << c.limit;
        EXPECT_EQ(listing(dir), std::vector<std::string>{"a.dcm"}) << c.limit;
    }
}

}  // namespace
