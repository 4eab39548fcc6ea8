// /dev/full, which takes no byte, as the image and as standard output.
#include <gtest/gtest.h>

#include "converter_test_support.h"

namespace {

using namespace conv;

TEST(write_fails, image_on_a_full_device) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), Archive);
    testsupport::run_result r = run_in(dir.path, {"disk.dcm", "/dev/full"});
    EXPECT_EQ(r.exit_code, 101);
    // The header is the first write to the image, so the run fails before the density line and the
    // console holds only the start.
    EXPECT_EQ(before_report(r.out, 101, "0003:0001"), started());
}

TEST(write_fails, console_on_a_full_device_stops_before_any_file_is_opened) {
    conversion_options o;
    o.stdout_path = "/dev/full";
    conversion r = convert(Archive, o);
    // Standard output keeps nothing here, so the exit code and the absent image stand in for the
    // console text.
    EXPECT_EQ(r.run.exit_code, 101);
    EXPECT_FALSE(r.image_exists);
}

}  // namespace
