// System calls on the files that fail only on some file systems (a close
// that reports a lost write on NFS or FUSE, a status that cannot be read),
// only when a signal comes at the wrong moment, or only where a device fills
// up between two writes. strace runs the program and replaces the result of
// one such call on one file (-P: calls on other files are left alone).
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "converter_test_support.h"

namespace {

using namespace conv;

// strace's path, or "" where there is none.
std::string strace_path() {
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/strace").c_str(), X_OK) == 0) return dir + "/strace";
    return "";
}

// Why strace cannot run a program here (not installed, tracing refused), or "".
const std::string& strace_refusal() {
    static const std::string reason = [] {
#ifdef WINDOWS_PROGRAMS
        return std::string("the program runs under Wine");
#else
        if (strace_path().empty()) return std::string("strace is not installed");
        testsupport::run_result r = testsupport::run(strace_path(), {"-f", "-qq", "-o", "/dev/null", "true"}, "");
        return r.exit_code == 0 ? std::string() : "strace cannot trace here: " + r.err;
#endif
    }();
    return reason;
}

struct injected_case {
    const char* name;
    const char* call;     // the system call on the image whose result is replaced
    int when;             // of those calls, the one that fails
    const char* error;    // the error it returns instead
    bool image_exists;    // the image's name holds a file before the run
    int error_number;     // the run-time error reported, 0: the run succeeds
    const char* place;    // where the report says it failed
    bool sector_written;  // the archive's one sector reached the image
};

void PrintTo(const injected_case& c, std::ostream* os) { *os << c.name; }

class injected_fault : public ::testing::TestWithParam<injected_case> {};

// PARTCONV disk.dcm IMAGE in `dir` under strace, which fails a call of
// `calls` on `path` as `inject` says.
testsupport::run_result run_traced(const testsupport::temp_dir& dir, const std::string& path, const std::string& calls,
                                   const std::string& inject, const char* image) {
    testsupport::run_options o;
    // LeakSanitizer cannot run in a traced process; the other checks stay on.
    o.argv = {strace_path(), "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
              "-P", path, "-e", "trace=" + calls, "-e", "inject=" + calls + ":" + inject,
              PARTCONV_PATH, "disk.dcm", image};
    o.cwd = dir.path;
    o.input = "\n";
    o.timeout_seconds = 20;
    return testsupport::run(o);
}

TEST_P(injected_fault, on_the_image) {
    const injected_case& c = GetParam();
    if (!strace_refusal().empty()) GTEST_SKIP() << strace_refusal();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), Archive);
    if (c.image_exists) testsupport::write_file(dir.file("disk.atr"), bytes(200000, 0xEE));
    testsupport::run_result r = run_traced(dir, dir.file("disk.atr"), c.call,
                                           std::string("error=") + c.error + ":when=" + std::to_string(c.when),
                                           "disk.atr");
    const std::string console = started() + lines({"Single Density disk", "Sector 1:"});
    if (c.error_number == 0) {
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out, console);
    } else {
        EXPECT_EQ(r.exit_code, c.error_number) << r.out << r.err;
        EXPECT_EQ(before_report(r.out, c.error_number, c.place), console);
    }
    // A failed close comes after every byte was written; only its report differs.
    bytes want = c.sector_written ? one_sector_image() : blank_image(single_density);
    EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")), want));
    EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), Archive);
}

INSTANTIATE_TEST_SUITE_P(
    calls, injected_fault,
    ::testing::Values(injected_case{"close_reports_a_lost_write", "close", 1, "EIO", false, 162, "0001:0013", true},
                      injected_case{"close_finds_the_disk_full", "close", 1, "ENOSPC", false, 101, "0001:0013", true},
                      injected_case{"close_finds_the_quota_full", "close", 1, "EDQUOT", false, 101, "0001:0013", true},
                      // On Linux the descriptor is closed also then.
                      injected_case{"close_interrupted", "close", 1, "EINTR", false, 0, "", true},
                      injected_case{"emptying_interrupted", "ftruncate", 1, "EINTR", true, 0, "", true},
                      // The header is the first positioned write, the sector the second.
                      injected_case{"sector_write_finds_the_disk_full", "pwrite64", 2, "ENOSPC", false, 101, "0003:0002",
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// The status calls (fstat) that tell the image from the archive fail with
// EIO: the run ends with that run-time error where the image is opened,
// before it is made or emptied, and no file changes. same.dcm is a hard link
// to the archive. strace's %%stat is every call of the stat family, whichever
// the C library makes.
struct status_case {
    const char* name;
    const char* image;    // the image's name
    bool image_exists;    // disk.atr holds a file before the run
    const char* failing;  // the file whose status call fails
    int when;             // of the status calls on that file, the one that fails
};

void PrintTo(const status_case& c, std::ostream* os) { *os << c.name; }

class status_fault : public ::testing::TestWithParam<status_case> {};

TEST_P(status_fault, is_a_run_time_error_and_changes_no_file) {
    const status_case& c = GetParam();
    if (!strace_refusal().empty()) GTEST_SKIP() << strace_refusal();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), Archive);
    ASSERT_EQ(::link(dir.file("disk.dcm").c_str(), dir.file("same.dcm").c_str()), 0);
    const bytes old_image(200000, 0xEE);
    if (c.image_exists) testsupport::write_file(dir.file("disk.atr"), old_image);
    const std::vector<std::string> entries = testsupport::listing(dir);
    testsupport::run_result r =
        run_traced(dir, dir.file(c.failing), "%%stat", "error=EIO:when=" + std::to_string(c.when), c.image);
    EXPECT_EQ(r.exit_code, 162) << r.out << r.err;
    EXPECT_EQ(before_report(r.out, 162, "0001:0009"), started());
    EXPECT_EQ(testsupport::listing(dir), entries);
    EXPECT_EQ(testsupport::read_file(dir.file("disk.dcm")), Archive);
    if (c.image_exists) {
        EXPECT_EQ(testsupport::read_file(dir.file("disk.atr")), old_image);
    }
}

// The archive's first status call is the one made when it is opened.
INSTANTIATE_TEST_SUITE_P(
    calls, status_fault,
    ::testing::Values(status_case{"archive_and_a_link_to_it", "same.dcm", false, "disk.dcm", 2},
                      status_case{"archive_and_a_new_image", "disk.atr", false, "disk.dcm", 2},
                      status_case{"archive_and_an_old_image", "disk.atr", true, "disk.dcm", 2},
                      status_case{"link_to_the_archive", "same.dcm", false, "same.dcm", 1},
                      status_case{"new_image", "disk.atr", false, "disk.atr", 1},
                      status_case{"old_image", "disk.atr", true, "disk.atr", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
