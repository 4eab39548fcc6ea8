// Faults of the file system that the programs' own suites leave out, and
// what every system gives: PARTCONV on an archive from a named pipe. (A full
// device: full_device_test.cpp; a read-only one, an unreadable archive and a
// read-only folder: permissions_test.cpp; standard output closed:
// closed_output_test.cpp.) Each has its message and exit code; none may pass
// as success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "faults_support.h"

namespace {

using namespace hardening;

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
