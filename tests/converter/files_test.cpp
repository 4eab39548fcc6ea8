// Files that cannot be opened, with the run-time error each gives; an image
// name that leads to the archive itself; an image that exists; an archive
// that is refused before the image is touched.
#include <filesystem>
#include <tuple>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

// How the folder is prepared, the two names passed, the error expected.
struct open_case {
    const char* name;
    void (*prepare)(const testsupport::temp_dir&);
    const char* archive;
    const char* image;
    int error;
    const char* place;  // of the open that failed
    bool image_left;    // the image name exists afterwards (it existed before)
};

void PrintTo(const open_case& c, std::ostream* os) { *os << c.name; }

void plain(const testsupport::temp_dir& d) { testsupport::write_file(d.file("disk.dcm"), Archive); }
void image_is_folder(const testsupport::temp_dir& d) {
    plain(d);
    std::filesystem::create_directory(d.file("disk.atr"));
}
void image_read_only(const testsupport::temp_dir& d) {
    plain(d);
    testsupport::write_file(d.file("disk.atr"), build_archive("\"keep me\""));
    ::chmod(d.file("disk.atr").c_str(), 0444);
}
void archive_is_folder(const testsupport::temp_dir& d) { std::filesystem::create_directory(d.file("disk.dcm")); }
class open_fails : public ::testing::TestWithParam<open_case> {};

TEST_P(open_fails, reports_the_error_after_the_prompt) {
    const open_case& c = GetParam();
    testsupport::temp_dir dir;
    c.prepare(dir);
    bool image_file = std::filesystem::is_regular_file(dir.file("disk.atr"));
    bytes image_before = image_file ? testsupport::read_file(dir.file("disk.atr")) : bytes{};
    testsupport::run_result r = run_in(dir.path, {c.archive, c.image});
    EXPECT_EQ(r.exit_code, c.error);
    EXPECT_EQ(before_report(r.out, c.error, c.place), started());
    EXPECT_EQ(testsupport::exists(dir.file("disk.atr")), c.image_left);
    if (image_file) {
        EXPECT_EQ(testsupport::read_file(dir.file("disk.atr")), image_before);
    }
    if (std::filesystem::is_regular_file(dir.file("disk.dcm"))) {
        EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), Archive);
    }
}

INSTANTIATE_TEST_SUITE_P(
    files, open_fails,
    ::testing::Values(open_case{"archive_missing", plain, "other.dcm", "disk.atr", 2, "0001:0006", false},
                      open_case{"archive_folder_missing", plain, "no/disk.dcm", "disk.atr", 3, "0001:0006", false},
                      open_case{"archive_is_a_folder", archive_is_folder, "disk.dcm", "disk.atr", 5, "0001:0006", false},
                      open_case{"image_folder_missing", plain, "disk.dcm", "no/disk.atr", 3, "0001:0009", false},
                      open_case{"image_under_a_file", plain, "disk.dcm", "disk.dcm/disk.atr", 3, "0001:0009", false},
                      open_case{"image_is_a_folder", image_is_folder, "disk.dcm", "disk.atr", 5, "0001:0009", true},
                      open_case{"image_is_read_only", image_read_only, "disk.dcm", "disk.atr", 5, "0001:0009", true}),

    [](const auto& info) { return std::string(info.param.name); });

TEST(image, an_existing_file_is_emptied_and_rewritten) {
    testsupport::temp_dir dir;
    plain(dir);
    testsupport::write_file(dir.file("disk.atr"), bytes(200000, 0xEE));
    testsupport::run_result r = run_in(dir.path, {"disk.dcm", "disk.atr"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, started() + lines({"Single Density disk", "Sector 1:"}));
    EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")), one_sector_image()));
}

// The image name leads to the archive: refused before the file is touched.
struct same_file_case {
    const char* name;
    const char* image;
    void (*link)(const testsupport::temp_dir&);
};

void PrintTo(const same_file_case& c, std::ostream* os) { *os << c.name << ": " << c.image; }

void no_link(const testsupport::temp_dir&) {}
void hard_link(const testsupport::temp_dir& d) { ::link(d.file("disk.dcm").c_str(), d.file("other.dcm").c_str()); }
void symbolic_link(const testsupport::temp_dir& d) { ::symlink("sub/../disk.dcm", d.file("other.dcm").c_str()); }

class same_file : public ::testing::TestWithParam<same_file_case> {};

TEST_P(same_file, is_refused_and_the_archive_kept) {
    const same_file_case& c = GetParam();
    testsupport::temp_dir dir;
    plain(dir);
    std::filesystem::create_directory(dir.file("sub"));
    c.link(dir);
    testsupport::run_result r = run_in(dir.path, {"disk.dcm", c.image});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, started() + lines({"Error: the SIO2PC file is the diskcomm file itself; it was left untouched."}));
    EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), Archive);
}

INSTANTIATE_TEST_SUITE_P(names, same_file,
                         ::testing::Values(same_file_case{"same_name", "disk.dcm", no_link},
                                           same_file_case{"other_path", "./sub/../disk.dcm", no_link},
                                           same_file_case{"hard_link", "other.dcm", hard_link},
                                           same_file_case{"symbolic_link", "other.dcm", symbolic_link}),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive that no walk could take is refused before anything happens to
// the image's name: one whose first byte is no block type (the names given
// the wrong way round, an image as the archive) with the line and the wait of
// an unknown block type, an empty one with a line of its own and no wait.
// Either comes before any test of the image's name.
struct refused_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt
    bool waits;           // reads one more line before it ends
};

// The image's name: the user's archive (names swapped), a free name, a name
// in a missing folder, the refused archive itself.
struct image_name {
    const char* name;
    const char* path;
};

using refused_run = std::tuple<refused_case, image_name>;

void PrintTo(const refused_run& c, std::ostream* os) {
    *os << std::get<0>(c).name << " with image " << std::get<1>(c).path;
}

class archive_refused : public ::testing::TestWithParam<refused_run> {};

TEST_P(archive_refused, before_the_image_is_touched) {
    const auto& [c, image] = GetParam();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive(c.archive));
    testsupport::write_file(dir.file("user.dcm"), Archive);
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", image.path};
    o.cwd = dir.path;
    // One line for the prompt and, when it waits, one for that wait; the
    // pipe stays open, so a wait too many would block until the timeout.
    o.input = c.waits ? "\n\n" : "\n";
    o.hold_stdin_open = true;
    o.timeout_seconds = 10;
    testsupport::run_result r = testsupport::run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, started() + c.console);
    EXPECT_EQ(testsupport::read_file(dir.file("user.dcm")), Archive);
    EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), build_archive(c.archive));
    EXPECT_FALSE(testsupport::exists(dir.file("new.atr")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(
    first_byte, archive_refused,
    ::testing::Combine(
        ::testing::Values(refused_case{"an_image", "96 02 80 16 80 00 00*10 00*128", Unknown, true},
                          refused_case{"split_marker", "pass9 81 @1 end", Unknown, true},
                          refused_case{"zero", "00 fa 81 01 00 45", Unknown, true},
                          refused_case{"end_block_with_flag", "c5", Unknown, true},
                          refused_case{"empty", "",
                                       lines({"Error: the diskcomm file is empty; the SIO2PC file was left untouched."}),
                                       false}),
        ::testing::Values(image_name{"users_archive", "user.dcm"}, image_name{"free_name", "new.atr"},
                          image_name{"missing_folder", "no/new.atr"}, image_name{"its_own_name", "disk.dcm"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
