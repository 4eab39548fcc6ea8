// Faults that need a mount or Unix permissions: a read-only device, an
// unreadable archive and a read-only folder (as user 65534).
#include <gtest/gtest.h>

#include "partconv_faults.h"

namespace hardening {

INSTANTIATE_TEST_SUITE_P(
    files, partconv_faults,
    ::testing::Values(partconv_fault{"archive_unreadable", "secret.dcm", "new.atr", 5, "0001:0006", true},
                      partconv_fault{"image_folder_read_only", "a.dcm", "locked/new.atr", 5, "0001:0009", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace hardening

namespace {

using namespace hardening;

// A read-only mount refuses the creation; PARTCONV also an existing file there,
// which stays as it was.
TEST(read_only_device, the_image_cannot_be_made_and_nothing_changes) {
    small_device device(1 << 20);
    REQUIRE_DEVICE(device);
    write_file(device.dir.file("a.dcm"), build_archive(good));
    write_file(device.path + "/old.atr", {1, 2, 3});
    ASSERT_TRUE(device.make_read_only());

    run_result r = run_atrexpand(device.dir, "dev/a.atr");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I couldn't create \"dev/a.atr\" for output: Read-only file system\n");

    for (const char* image : {"dev/a.atr", "dev/old.atr"}) {
        r = run_partconv(device.dir, image);
        EXPECT_TRUE(reports(r, 150, "0001:0009")) << image;
    }
    EXPECT_FALSE(exists(device.path + "/a.atr"));
    EXPECT_EQ(read_file(device.path + "/old.atr"), (bytes{1, 2, 3}));
}

}  // namespace
