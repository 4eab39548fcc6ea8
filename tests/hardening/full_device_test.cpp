// A device that fills up: both programs report the write that finds no room,
// and the archive stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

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

// A many-form run over a tree stops after the first archive that does not
// fit: that archive's line, one line that says why, the summary with the
// rest not done, exit 1, and no folder that the run made left empty.
TEST(full_device, many_forms_stop_at_the_first_archive_that_does_not_fit) {
    small_device device(64 * 1024);
    REQUIRE_DEVICE(device);
    constexpr int folders = 100, per_folder = 1;  // the archive that meets the full device is alone in its folder
    for (int f = 0; f < folders; ++f) {
        std::string folder = device.dir.file("src/f" + std::to_string(100 + f));
        ASSERT_EQ(::mkdir(device.dir.file("src").c_str(), 0755) == 0 || errno == EEXIST, true);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        for (int a = 0; a < per_folder; ++a) write_file(folder + "/a" + std::to_string(a) + ".dcm", build_archive("pass 81 @1 raw 11*128 @2 end"));
    }
    run_result r = run(ATREXPAND_PATH, {"-q", "-r", "--output-dir", "dev/out", "src"}, device.dir.path);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // One line of the archive that met it, one of the stop.
    std::size_t lines = std::count(r.err.begin(), r.err.end(), '\n');
    EXPECT_EQ(lines, 2u) << r.err;
    EXPECT_NE(r.err.find(": No space left on device\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("atrexpand: the output takes no more (No space left on device); the run stops\n"),
              std::string::npos)
        << r.err;
    // "K expanded, 0 skipped, 1 failed, M not done", with every archive counted once.
    unsigned expanded = 0, skipped = 0, failed = 0, not_done = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%u expanded, %u skipped, %u failed, %u not done", &expanded, &skipped,
                          &failed, &not_done),
              4)
        << r.out;
    EXPECT_EQ(failed, 1u);
    EXPECT_GT(not_done, 0u);
    EXPECT_EQ(expanded + skipped + failed + not_done, static_cast<unsigned>(folders * per_folder));
    // Every folder under the output holds an image.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(device.path)) {
        if (entry.is_directory()) {
            EXPECT_FALSE(std::filesystem::is_empty(entry.path())) << entry.path();
        }
    }
}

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
