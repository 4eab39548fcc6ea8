// One image per archive in a run: a second archive whose image is one that
// an archive before it made (or, with -n, would make) fails and names the
// first, whatever -f says; the first one's image stays as it made it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// Sector 1 filled with `fill`: the image each archive below gives.
std::string archive_of(int fill) { return "pass 80 @1 raw " + std::to_string(fill) + "*128 @2 end"; }

bytes disk_of(std::uint8_t fill) {
    bytes image = blank_image(single_density);
    put_sector(image, 1, 128, bytes(128, fill));
    return image;
}

struct clash_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::string image;  // "": none made
};

void PrintTo(const clash_case& c, std::ostream* os) { *os << c.name; }

class same_image : public ::testing::TestWithParam<clash_case> {};

// Clash.dcm (fill 11) and Clash.DCM (fill 22) in one folder; a/x.dcm (11)
// and b/x.dcm (22), which mirror into one name below --output-dir.
TEST_P(same_image, second_archive_fails_and_names_the_first) {
    const clash_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("Clash.dcm"), build_archive(archive_of(11)));
    write_file(dir.file("Clash.DCM"), build_archive(archive_of(22)));
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    write_file(dir.file("a/x.dcm"), build_archive(archive_of(11)));
    write_file(dir.file("b/x.dcm"), build_archive(archive_of(22)));
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.image.empty()) {
        EXPECT_FALSE(std::filesystem::exists(dir.file("Clash.atr")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    } else {
        EXPECT_EQ(read_file(dir.file(c.image)), disk_of(0x11));
    }
}

const std::string clash = "Clash.DCM: Clash.atr is already the image of Clash.dcm in this run; not made\n";
const std::string mirrored_clash = "b" + sep + "x.dcm: out" + sep + "x.atr is already the image of a" + sep +
                             "x.dcm in this run; not made\n";

INSTANTIATE_TEST_SUITE_P(
    runs, same_image,
    ::testing::Values(
        clash_case{"many", {"-m", "Clash.dcm", "Clash.DCM"},
                   "Clash.dcm: expanded to Clash.atr\n1 expanded, 0 skipped, 1 failed\n", clash, "Clash.atr"},
        // -f replaces an image that differs from its own archive, never one
        // that another archive of the run made.
        clash_case{"force", {"-f", "-m", "Clash.dcm", "Clash.DCM"},
                   "Clash.dcm: expanded to Clash.atr\n1 expanded, 0 skipped, 1 failed\n", clash, "Clash.atr"},
        clash_case{"dry_run", {"-n", "-m", "Clash.dcm", "Clash.DCM"},
                   "Clash.dcm: would expand to Clash.atr\n1 expanded, 0 skipped, 1 failed\n", clash, ""},
        clash_case{"mirrored", {"-r", "--output-dir=out", "a", "b"},
                   "a" + sep + "x.dcm: expanded to out" + sep + "x.atr\n1 expanded, 0 skipped, 1 failed\n", mirrored_clash,
                   "out/x.atr"},
        clash_case{"mirrored_dry_run", {"-r", "-n", "--force", "--output-dir=out", "a", "b"},
                   "a" + sep + "x.dcm: would expand to out" + sep + "x.atr\n1 expanded, 0 skipped, 1 failed\n",
                   mirrored_clash, ""}),
    row_name{});

TEST(same_image_json, names_its_kind) {
    temp_dir dir;
    write_file(dir.file("Clash.dcm"), build_archive(archive_of(11)));
    write_file(dir.file("Clash.DCM"), build_archive(archive_of(22)));
    run_result r = run(ATREXPAND_PATH, {"--json", "-m", "Clash.dcm", "Clash.DCM"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    std::size_t second = r.out.find('\n') + 1;
    nlohmann::json o = nlohmann::json::parse(r.out.substr(second, r.out.find('\n', second) - second));
    EXPECT_EQ(o["archive"], "Clash.DCM");
    EXPECT_EQ(o["error"]["kind"], "same_image");
    EXPECT_EQ(o["error"]["errno"], nullptr);
    EXPECT_EQ(o["reason"], "Clash.atr is already the image of Clash.dcm in this run; not made");
}

// Names that differ only in case are one image where the file system
// ignores case: on Windows always; elsewhere two images.
TEST(same_image_in_case, follows_the_file_system) {
    temp_dir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    write_file(dir.file("a/clash.dcm"), build_archive(archive_of(11)));
    write_file(dir.file("b/CLASH.dcm"), build_archive(archive_of(22)));
    run_result r = run(ATREXPAND_PATH, {"-r", "--output-dir=out", "a", "b"}, dir.path);
    std::string first = "a" + sep + "clash.dcm: expanded to out" + sep + "clash.atr\n";
#ifdef WINDOWS_PROGRAMS
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, first + "1 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(r.err, "b" + sep + "CLASH.dcm: out" + sep + "CLASH.atr is already the image of a" + sep +
                         "clash.dcm in this run; not made\n");
    EXPECT_EQ(read_file(dir.file("out/clash.atr")), disk_of(0x11));
#else
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, first + "b" + sep + "CLASH.dcm: expanded to out" + sep + "CLASH.atr\n2 expanded, 0 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir.file("out/CLASH.atr")), disk_of(0x22));
#endif
}

}  // namespace
