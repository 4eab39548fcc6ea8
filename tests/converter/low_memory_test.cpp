// Under a small limit on the data segment (RLIMIT_DATA) the program either
// converts the archive or, where an allocation fails, reports run-time error
// 203; it never aborts. Below some limit the system cannot start it at all:
// the loader finds no memory for itself and ends it before it prints a byte.
// All such limits must lie below every limit at which the program starts.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "converter_test_support.h"
#include "pseudo_terminal.h"

namespace {

using namespace conv;

struct outcome {
    std::string out;  // standard output
    std::string err;  // standard error, where it is no terminal
    int exit_code = -1;
    int signal = 0;
};

struct memory_case {
    const char* name;
    bool terminal;  // standard output a terminal (each line written at once), else a pipe
    int step_kib;
};

void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

outcome run_limited(const testsupport::temp_dir& dir, bool terminal, long long kib) {
    outcome o;
    if (!terminal) {
        testsupport::run_options r;
        r.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
        r.cwd = dir.path;
        r.data_limit_bytes = kib * 1024;
        r.timeout_seconds = 20;
        testsupport::run_result got = testsupport::run(r);
        o.out = got.out;
        o.err = got.err;
        o.exit_code = got.exit_code;
        o.signal = got.signal;
        return o;
    }
    // The shell sets the limit and then becomes the program; the prompt
    // passes at once on an empty standard input.
    testsupport::pty_child c;
    testsupport::pty_start(c,
                           {"/bin/sh", "-c", "ulimit -d " + std::to_string(kib) + " && exec \"$0\" disk.dcm disk.atr </dev/null",
                            PARTCONV_PATH},
                           dir.path);
    int status = testsupport::pty_wait_exit(c, 20);
    // The terminal shows each line end CR LF as CR CR LF.
    for (std::size_t i = 0; i < c.output.size(); ++i)
        if (c.output.compare(i, 3, "\r\r\n") != 0) o.out += c.output[i];
    if (status >= 0 && WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    if (status >= 0 && WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    return o;
}

class low_memory : public ::testing::TestWithParam<memory_case> {};

TEST_P(low_memory, every_limit_converts_or_reports_error_203) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "a POSIX resource limit";
#endif
    if (testsupport::programs_sanitized()) GTEST_SKIP() << "the sanitizers' runtime needs far more memory than these limits";
    const memory_case& c = GetParam();
    const bytes archive = one_sector_archive();
    const std::string converted_console = started() + lines({"Single Density disk", "Sector 1:"});
    const bytes converted_image = one_sector_image();

    long long first_start = -1;
    int converted = 0, reported = 0;
    for (long long kib = 64; kib <= 768; kib += c.step_kib) {
        testsupport::temp_dir dir;
        testsupport::write_file(dir.file("disk.dcm"), archive);
        outcome r = run_limited(dir, c.terminal, kib);
        const std::string at = std::to_string(kib) + " KiB: exit " + std::to_string(r.exit_code) + ", signal " +
                               std::to_string(r.signal) + ", output \"" + r.out + "\", errors \"" + r.err + "\"";
        if (r.out.compare(0, started().size(), started()) != 0) {
            // Not started: ended by the loader (127) or by the system (SIGSEGV).
            EXPECT_EQ(first_start, -1) << at << ", after a start at " << first_start << " KiB";
            EXPECT_TRUE(r.exit_code == 127 || r.signal == SIGSEGV) << at;
            EXPECT_EQ((r.out + r.err).find("terminate"), std::string::npos) << at;
            continue;
        }
        if (first_start < 0) first_start = kib;
        EXPECT_EQ(r.signal, 0) << at;
        if (r.exit_code == 0) {
            ++converted;
            EXPECT_EQ(r.out, converted_console) << at;
            EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")), converted_image)) << at;
        } else {
            ++reported;
            ASSERT_EQ(r.exit_code, 203) << at;
            // The memory for the zero fill: the header is written, nothing more.
            EXPECT_EQ(before_report(r.out, 203, "0003:0004"), started() + lines({"Single Density disk"})) << at;
            EXPECT_EQ(testsupport::read_file(dir.file("disk.atr")), testsupport::slice(converted_image, 0, 16)) << at;
        }
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(reported, 0) << "no limit in the sweep let an allocation fail";
}

INSTANTIATE_TEST_SUITE_P(console, low_memory,
                         ::testing::Values(memory_case{"to_a_pipe", false, 4}, memory_case{"to_a_terminal", true, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
