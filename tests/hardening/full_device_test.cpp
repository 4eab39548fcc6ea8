// A device that fills up: both programs report the write that finds no room,
// and the archive stays as it was.
#include <gtest/gtest.h>

#include "faults_support.h"

namespace {

using namespace hardening;

// Devices of 64 KiB stop the zero fill; one of 46 pages holds a double-density
// image's 184,336 bytes but not the page that sector 65535, far out, needs.
struct full_device_case {
    const char* name;
    long device;
    const char* archive;
    long image;  // what stays on the device
};

void PrintTo(const full_device_case& c, std::ostream* os) { *os << c.name; }

class full_device : public ::testing::TestWithParam<full_device_case> {};

TEST_P(full_device, atrexpand_reports_the_write_that_finds_no_room) {
    const full_device_case& c = GetParam();
    small_device device(c.device);
    REQUIRE_DEVICE(device);
    write_file(device.dir.file("a.dcm"), build_archive(c.archive));
    run_result r = run_atrexpand(device.dir, "dev/a.atr");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "\nI couldn't write \"dev/a.atr\": No space left on device\n");
    EXPECT_EQ(file_size(device.path + "/a.atr"), c.image);
    EXPECT_EQ(read_file(device.dir.file("a.dcm")), build_archive(c.archive));
}

INSTANTIATE_TEST_SUITE_P(devices, full_device,
                         ::testing::Values(full_device_case{"zero_fill", 64 * 1024, good, 64 * 1024},
                                           full_device_case{"far_sector", 46 * 4096, "pass a1 @65535 repeat @1 end",
                                                            184336}),
                         [](const auto& info) { return std::string(info.param.name); });

// PARTCONV's writes go straight to the file: the device fills in the middle
// of the zero fill, which comes back short before the write that fails.
TEST(full_device, partconv_reports_the_zero_fill_that_finds_no_room) {
    small_device device(64 * 1024);
    REQUIRE_DEVICE(device);
    write_file(device.dir.file("a.dcm"), build_archive(good));
    run_result r = run_partconv(device.dir, "dev/a.atr");
    EXPECT_TRUE(reports(r, 101, "0003:0005"));
    EXPECT_EQ(file_size(device.path + "/a.atr"), 64 * 1024);
    EXPECT_EQ(read_file(device.dir.file("a.dcm")), build_archive(good));
}

}  // namespace
