// A name that ends in a dot, which a Windows file system drops: the dot
// starts an empty extension, which ".dcm" never follows and ".atr" replaces.
#include <gtest/gtest.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct dot_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

void PrintTo(const dot_case& c, std::ostream* os) { *os << c.name; }

class trailing_dot : public ::testing::TestWithParam<dot_case> {};

TEST_P(trailing_dot, is_an_empty_extension) {
    const dot_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("game."), build_archive("pass 80 @1 raw 11*128 @2 end"));
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"game.", "game.atr"}));
    EXPECT_EQ(file_size(dir.file("game.atr")), 92176);
}

INSTANTIATE_TEST_SUITE_P(
    forms, trailing_dot,
    ::testing::Values(dot_case{"single", {"-q", "game."}, ""},
                      dot_case{"many", {"-m", "game."}, "game.: expanded to game.atr\n1 expanded, 0 skipped, 0 failed\n"}),
    row_name());

}  // namespace
