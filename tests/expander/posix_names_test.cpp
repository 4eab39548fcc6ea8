// The rows of the files' faults that only POSIX names give: a file used as
// a folder, a symbolic link that loops, a folder opened as an archive.
#include <gtest/gtest.h>

#include "file_faults.h"

namespace {

INSTANTIATE_TEST_SUITE_P(
    places, image_name_check,
    ::testing::Values(name_check_case{"file_as_folder", "a.dcm/", "Not a directory"},
                      name_check_case{"looping_link", "loop/", "Too many levels of symbolic links"}),
    row_name());

INSTANTIATE_TEST_SUITE_P(
    archives, archive_reading,
    ::testing::Values(unreadable_case{"directory", "d", "I couldn't read \"d.dcm\": Is a directory\n"}),
    row_name());

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(existing_image);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(image_creation);

}  // namespace
