// Standard output that takes nothing, a table whose rows differ in what
// they need: a closed descriptor 1 or /dev/full (standard_output_test.cpp,
// an executable of its own) against a pipe whose reader has gone
// (files_test.cpp). Included once in each of those executables.
#pragma once

#include <gtest/gtest.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct output_case {
    const char* name;
    void (*direct)(run_options& o);
    const char* reason;
    bool quiet;
};

void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }

class standard_output : public ::testing::TestWithParam<output_case> {};

// Standard output that takes nothing: closed, a full device, or a pipe whose
// reader has gone (`atrexpand game | true`, SIGPIPE at its default as in a
// shell). The progress lines overflow the output's buffer long before the
// end, so the first write fails in the middle of the walk. The run then
// prints nothing more, finishes and closes the image, and only then reports
// the first failure. A quiet run prints nothing, so nothing fails.
TEST_P(standard_output, that_takes_nothing_fails_a_verbose_run_only) {
    const output_case& c = GetParam();
    const bytes archive = build_archive(numbered_sectors(700));
    const bytes whole = numbered_sectors_image(700);

    temp_dir dir;
    write_file(dir.file("a.dcm"), archive);
    run_options o;
    o.argv = {ATREXPAND_PATH, c.quiet ? "-q" : "--", "a"};
    o.cwd = dir.path;
    c.direct(o);
    run_result r = run(o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, c.quiet ? 0 : 1);
    EXPECT_EQ(r.err, c.quiet ? "" : program_name + ": cannot write to standard output: " + c.reason + "\n");
    EXPECT_EQ(read_file(dir.file("a.atr")), whole);
    EXPECT_EQ(read_file(dir.file("a.dcm")), archive);
}

}  // namespace
