// Names longer than a Windows path's 260 characters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "expander_test_support.h"

namespace {

using namespace testsupport;

const char* const one_pass = "pass 80 @1 raw 11*128 @2 end";

TEST(file_names, of_any_length_work) {
    temp_dir dir;
    std::string folder = dir.file(std::string(200, 'd') + ".x");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string base = folder + "/" + std::string(200, 'g');  // a whole name of over 400 characters
    write_file(base + ".dcm", build_archive(one_pass));
    run_result r = run(ATREXPAND_PATH, {"-q", base + ".dcm", folder + "/" + std::string(200, 'o')}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // A '.' in the folder's name keeps no ".atr" off the file's.
    EXPECT_EQ(file_size(folder + "/" + std::string(200, 'o') + ".atr"), 92176);
}

}  // namespace
