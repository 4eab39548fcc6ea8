// Faults of the file system that the programs' own suites leave out: a
// device that fills up or is mounted read-only (both programs), and for
// PARTCONV an unreadable archive, a read-only folder, standard output closed
// and an archive from a named pipe. Each has its message and exit code; none
// may pass as success.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>

#include <filesystem>

#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "archive_builder.h"
#include "files.h"
#include "process.h"
#include "runtime_report.h"

namespace {

using namespace testsupport;

const char* const good = "pass 81 @1 raw 11*128 @2 end";

// A small tmpfs mounted on dev/ inside a fresh folder: a device that fills up
// after `size` bytes, or one that is read-only. Needs root.
struct small_device {
    temp_dir dir;
    std::string path = dir.file("dev");
    bool mounted = false;
    explicit small_device(long size) {
        ::mkdir(path.c_str(), 0777);
        std::string options = "size=" + std::to_string(size) + ",mode=0777";
        mounted = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    bool make_read_only() {
        return ::mount("tmpfs", path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~small_device() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

#define REQUIRE_DEVICE(device) \
    if (!(device).mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): device cases not run"

run_result run_atrexpand(const temp_dir& dir, const std::string& image) {
    return run(ATREXPAND_PATH, {"-q", "a.dcm", image}, dir.path);
}

run_result run_partconv(const temp_dir& dir, const std::string& image, run_options o = {}) {
    o.argv = {PARTCONV_PATH, "a.dcm", image};
    o.cwd = dir.path;
    if (!o.input) o.input = "\n";
    return run(o);
}

// PARTCONV's last console line is its run-time error report, of this
// number and at this place, and the number is its exit code.
::testing::AssertionResult reports(const run_result& r, int number, const char* place) {
    if (r.exit_code != number) return ::testing::AssertionFailure() << "exit code " << r.exit_code << ", output " << r.out;
    std::optional<runtime_report> report = final_report(r.out);
    if (!report) return ::testing::AssertionFailure() << "no report at the end of: " << r.out;
    if (report->number != number || report->place != place)
        return ::testing::AssertionFailure() << "report of " << report->number << " at " << report->place
                                             << ", expected " << number << " at " << place;
    return ::testing::AssertionSuccess();
}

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
        for (int a = 0; a < per_folder; ++a) write_file(folder + "/a" + std::to_string(a) + ".dcm", build_archive(good));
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

// PARTCONV's faults that its own suite leaves out. The archive is opened
// before the image is made, so an archive that cannot be read leaves no image.
struct partconv_fault {
    const char* name;
    const char* archive;
    const char* image;
    int number;
    const char* place;  // "": the report cannot be shown
    bool as_nobody = false;
    bool close_stdout = false;
};

void PrintTo(const partconv_fault& c, std::ostream* os) { *os << c.name; }

class partconv_faults : public ::testing::TestWithParam<partconv_fault> {};

TEST_P(partconv_faults, each_ends_with_its_error_number_and_no_image) {
    const partconv_fault& c = GetParam();
    temp_dir dir;
    ::chmod(dir.path.c_str(), 0777);
    write_file(dir.file("a.dcm"), build_archive(good));
    ::chmod(dir.file("a.dcm").c_str(), 0644);
    write_file(dir.file("secret.dcm"), build_archive(good));
    ::chmod(dir.file("secret.dcm").c_str(), 0);
    ::mkdir(dir.file("locked").c_str(), 0555);

    run_options o;
    o.argv = {PARTCONV_PATH, c.archive, c.image};
    o.cwd = dir.path;
    // Constructed in place: assigning a C string to the optional makes
    // GCC 12 at -O3 warn (-Wrestrict) falsely inside std::string's copy.
    o.input.emplace("\n");
    o.as_nobody = c.as_nobody;
    o.close_stdout = c.close_stdout;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, c.number);
    EXPECT_EQ(r.signal, 0);
    if (*c.place != 0) {
        EXPECT_TRUE(reports(r, c.number, c.place));
    }
    EXPECT_FALSE(exists(dir.file(c.image)));
    EXPECT_EQ(read_file(dir.file("a.dcm")), build_archive(good));
}

INSTANTIATE_TEST_SUITE_P(
    files, partconv_faults,
    ::testing::Values(partconv_fault{"archive_unreadable", "secret.dcm", "new.atr", 5, "0001:0006", true},
                      partconv_fault{"image_folder_read_only", "a.dcm", "locked/new.atr", 5, "0001:0009", true},
                      // The report itself cannot be shown; the exit code still tells.
                      partconv_fault{"standard_output_closed", "a.dcm", "new.atr", 6, "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A named pipe cannot be rewound and may end early: read once from front to
// back, a whole archive converts, one cut inside a block is error 100.
struct pipe_case {
    const char* name;
    const char* archive;
    int exit_code;
    const char* place;  // of the report, with an exit code other than 0
};

void PrintTo(const pipe_case& c, std::ostream* os) { *os << c.name; }

class named_pipe : public ::testing::TestWithParam<pipe_case> {};

TEST_P(named_pipe, partconv_reads_the_archive_once_from_front_to_back) {
    const pipe_case& c = GetParam();
    temp_dir dir;
    std::thread writer = feed_named_pipe(dir.file("a.dcm"), build_archive(c.archive));
    run_result r = run_partconv(dir, "a.atr");
    writer.join();
    if (c.exit_code == 0)
        EXPECT_EQ(r.exit_code, 0) << r.out;
    else
        EXPECT_TRUE(reports(r, c.exit_code, c.place));
    EXPECT_EQ(file_size(dir.file("a.atr")), 92176);
}

INSTANTIATE_TEST_SUITE_P(archives, named_pipe,
                         ::testing::Values(pipe_case{"whole", good, 0, ""},
                                           pipe_case{"cut_inside_a_block", "pass 81 @1 raw 11*100", 100, "0002:0002"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
