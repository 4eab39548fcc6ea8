// What only a POSIX system's limits and devices give: no descriptor free
// for the image, a file-size limit on the image or the console, and an image
// name that is a socket, which no file can be opened on.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

TEST(open_fails, no_handle_free_for_the_image) {
    // Standard streams and the archive take every descriptor the child may have.
    conversion_options o;
    o.open_files_limit = 4;
    conversion r = convert(Archive, o);
    EXPECT_EQ(r.run.exit_code, 4) << r.run.out << r.run.err;
    EXPECT_EQ(before_report(r.run.out, 4, "0001:0009"), started());
    EXPECT_FALSE(r.image_exists);
}

// A file-size limit (RLIMIT_FSIZE) with SIGXFSZ at its default, as a shell's
// ulimit -f leaves it: the write that reaches the limit is error 101 and
// every console line printed before it is kept, whether the image or the
// console (redirected to a file) meets the limit.
struct size_limit_case {
    const char* name;
    long long limit;
    bool console_to_file;
    int sectors;          // repeat blocks in the archive's one pass
    std::string console;  // after the prompt, before the report; with console_to_file all that fits
    const char* place;    // of the write that reached the limit, where the report is shown
    long image;           // bytes of the image kept: its header and zero fill, as far as the limit allows
};

void PrintTo(const size_limit_case& c, std::ostream* os) { *os << c.name; }

class file_size_limit : public ::testing::TestWithParam<size_limit_case> {};

TEST_P(file_size_limit, is_error_101_and_keeps_every_line_so_far) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "a POSIX resource limit";
#endif
    const size_limit_case& c = GetParam();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive("pass 81 @1 c6*" + std::to_string(c.sectors) + " end"));
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = "\n";
    o.file_size_limit = c.limit;
    if (c.console_to_file) o.stdout_path = dir.file("console");
    o.timeout_seconds = 20;
    testsupport::run_result r = testsupport::run(o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 101);
    if (c.console_to_file) {
        // The report itself finds no room.
        std::string want = started() + c.console;
        EXPECT_EQ(testsupport::to_string(testsupport::read_file(dir.file("console"))),
                  want.substr(0, static_cast<std::size_t>(c.limit)));
    } else {
        EXPECT_EQ(before_report(r.out, 101, c.place), started() + c.console);
    }
    EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")),
                           testsupport::slice(blank_image(single_density), 0, std::size_t(c.image))));
}

std::string sector_lines(int count) {
    std::string s = lines({"Single Density disk"});
    for (int n = 1; n <= count; ++n) s += lines({"Sector " + std::to_string(n) + ":"});
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    write_fails, file_size_limit,
    ::testing::Values(size_limit_case{"in_the_header", 10, false, 1, "", "0003:0001", 10},
                      size_limit_case{"in_the_fill", 50000, false, 1, lines({"Single Density disk"}), "0003:0005", 50000},
                      size_limit_case{"of_the_console", 100000, true, 20000, sector_lines(20000), "",
                                      long(single_density_image_size)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(open_fails, image_is_no_device) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), Archive);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = dir.file("disk.atr");
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::copy(path.begin(), path.end(), a.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(s);
    testsupport::run_result r = run_in(dir.path, {"disk.dcm", "disk.atr"});
    EXPECT_EQ(r.exit_code, 152);
    EXPECT_EQ(before_report(r.out, 152, "0001:0009"), started());
    EXPECT_TRUE(testsupport::exists(dir.file("disk.atr")));
    EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), Archive);
}

}  // namespace
