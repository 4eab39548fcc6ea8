// The sample archive shipped with the project: it is what its description
// says, and it expands into the image it always has.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "expander_test_support.h"

namespace {

using namespace testsupport;

TEST(sample, archive_matches_its_description_and_expands_to_the_known_image) {
    std::ifstream in(std::string(SOURCE_DIR) + "/samples/sample.txt");
    std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"), build_archive(description));

    temp_dir dir;
    run_result r = run(ATREXPAND_PATH, {"-q", std::string(SOURCE_DIR) + "/samples/sample.dcm", dir.file("s.atr")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    run_result sum = run("/usr/bin/sha256sum", {"s.atr"}, dir.path);
    EXPECT_EQ(sum.out, "48decca1136254d904082efda2834b66a1842de264d0b1362692b99f4c54c574  s.atr\n");
}

}  // namespace
