// Files and console streams that fail, with the run-time error each gives;
// an image name that leads to the archive itself; an image that exists.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

const bytes Archive = build_archive("pass 81 @1 raw 11*128 @2 end");

// How the folder is prepared, the two names passed, the error expected.
struct open_case {
    const char* name;
    void (*prepare)(const testsupport::temp_dir&);
    const char* archive;
    const char* image;
    int error;
    bool image_left;  // the image name exists afterwards (it existed before)
};

void PrintTo(const open_case& c, std::ostream* os) { *os << c.name << ": " << c.archive << " to " << c.image; }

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
void image_is_socket(const testsupport::temp_dir& d) {
    plain(d);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = d.file("disk.atr");
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::copy(path.begin(), path.end(), a.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(s);
}

class OpenFails : public ::testing::TestWithParam<open_case> {};

TEST_P(OpenFails, ReportsTheErrorAfterThePrompt) {
    const open_case& c = GetParam();
    testsupport::temp_dir dir;
    c.prepare(dir);
    bool image_file = std::filesystem::is_regular_file(dir.file("disk.atr"));
    bytes image_before = image_file ? testsupport::read_file(dir.file("disk.atr")) : bytes{};
    testsupport::run_result r = run_in(dir.path, {c.archive, c.image});
    EXPECT_EQ(r.exit_code, c.error);
    EXPECT_EQ(before_report(r.out, c.error, 1), started());
    EXPECT_EQ(testsupport::exists(dir.file("disk.atr")), c.image_left);
    if (image_file) {
        EXPECT_EQ(testsupport::read_file(dir.file("disk.atr")), image_before);
    }
    if (std::filesystem::is_regular_file(dir.file("disk.dcm"))) {
        EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), Archive);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFails,
    ::testing::Values(open_case{"ArchiveMissing", plain, "other.dcm", "disk.atr", 2, false},
                      open_case{"ArchiveFolderMissing", plain, "no/disk.dcm", "disk.atr", 3, false},
                      open_case{"ArchiveIsAFolder", archive_is_folder, "disk.dcm", "disk.atr", 5, false},
                      open_case{"ImageFolderMissing", plain, "disk.dcm", "no/disk.atr", 3, false},
                      open_case{"ImageUnderAFile", plain, "disk.dcm", "disk.dcm/disk.atr", 3, false},
                      open_case{"ImageIsAFolder", image_is_folder, "disk.dcm", "disk.atr", 5, true},
                      open_case{"ImageIsReadOnly", image_read_only, "disk.dcm", "disk.atr", 5, true},
                      open_case{"ImageIsNoDevice", image_is_socket, "disk.dcm", "disk.atr", 152, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFails, NoHandleFreeForTheImage) {
    // Standard streams and the archive take every descriptor the child may have.
    conversion_options o;
    o.open_files_limit = 4;
    conversion r = convert(Archive, o);
    EXPECT_EQ(r.run.exit_code, 4) << r.run.out << r.run.err;
    EXPECT_EQ(before_report(r.run.out, 4, 1), started());
    EXPECT_FALSE(r.image_exists);
}

TEST(WriteFails, FileSizeLimitStopsTheFillAndKeepsWhatWasWritten) {
    conversion_options o;
    o.file_size_limit = 50000;
    conversion r = convert(Archive, o);
    EXPECT_EQ(r.run.exit_code, 101);
    EXPECT_EQ(before_report(r.run.out, 101, 3), started() + lines({"Single Density disk"}));
    EXPECT_TRUE(same_image(r.image, blank_image("96 02 80 16 80 00", 50000)));
}

TEST(WriteFails, ImageOnAFullDevice) {
    testsupport::temp_dir dir;
    plain(dir);
    testsupport::run_result r = run_in(dir.path, {"disk.dcm", "/dev/full"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(before_report(r.out, 101, 3), started());
}

TEST(WriteFails, ConsoleOnAFullDeviceStopsBeforeAnyFileIsOpened) {
    conversion_options o;
    o.stdout_path = "/dev/full";
    conversion r = convert(Archive, o);
    EXPECT_EQ(r.run.exit_code, 101);
    EXPECT_FALSE(r.image_exists);
}

TEST(Image, AnExistingFileIsEmptiedAndRewritten) {
    testsupport::temp_dir dir;
    plain(dir);
    testsupport::write_file(dir.file("disk.atr"), bytes(200000, 0xEE));
    testsupport::run_result r = run_in(dir.path, {"disk.dcm", "disk.atr"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, started() + lines({"Single Density disk", "Sector 1:"}));
    bytes want = blank_image("96 02 80 16 80 00", SingleSize);
    put(want, 16, bytes(128, 0x11));
    EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")), want));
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

class SameFile : public ::testing::TestWithParam<same_file_case> {};

TEST_P(SameFile, IsRefusedAndTheArchiveKept) {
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

INSTANTIATE_TEST_SUITE_P(Names, SameFile,
                         ::testing::Values(same_file_case{"SameName", "disk.dcm", no_link},
                                           same_file_case{"OtherPath", "./sub/../disk.dcm", no_link},
                                           same_file_case{"HardLink", "other.dcm", hard_link},
                                           same_file_case{"SymbolicLink", "other.dcm", symbolic_link}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
