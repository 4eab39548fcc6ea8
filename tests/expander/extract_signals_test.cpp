// A stopping signal sent to -x mid-run: the files extracted so far stay
// whole, the archive being read leaves nothing, the run ends by the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "archive_pipe.h"
#include "dos2_disk.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

bytes pattern(std::size_t n, unsigned seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 5 + seed);
    return b;
}

class extract_signals : public ::testing::TestWithParam<int> {};

// The order a, p, b fixes the moment of the signal: a is done, p hangs on a pipe that has not
// given its whole archive, and b is not yet begun.
TEST_P(extract_signals, leave_whole_files_only) {
    int sig = GetParam();
    temp_dir dir;
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    // File k starts at sector 40 + 20k. The longest, 1700 bytes at 125 data bytes a sector, takes
    // 14 sectors, so the runs never overlap.
    for (unsigned k = 0; k < 8; ++k)
        disk.file(361, k, 0x42, "F" + std::to_string(k), "DAT", pattern(1000 + 100 * k, k),
                  sector_run(40 + 20 * k, sectors_for(1000 + 100 * k, 128)));
    write_file(dir.file("a.dcm"), archive_of(disk));
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), archive_of(disk));
    // on_start must store the child's number before the feeder reaches kill, as kill with -1
    // signals every process the test may reach.
    std::atomic<int> pid{-1};
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        settle();
        ::kill(pid, sig);
    });
    run_options o;
    o.argv = {ATREXPAND_PATH, "-x", "a", "p", "b"};
    o.cwd = dir.path;
    o.on_start = [&](int child) { pid = child; };
    run_result r = run(o);
    // The feeder uses dir, pid and sig by reference, so it must end before they go.
    feeder.join();
    EXPECT_EQ(r.signal, sig);
    // Nothing named after p or b beyond the archives themselves may appear.
    std::vector<std::string> want = {"a", "a.dcm", "b.dcm", "p.dcm"};
    for (unsigned k = 0; k < 8; ++k) want.push_back("a/F" + std::to_string(k) + ".DAT");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir), want);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(read_file(dir.file("a/F" + std::to_string(k) + ".DAT")), pattern(1000 + 100 * k, k));
}

// The parameter is a plain int without a name member, so row_name cannot serve here.
INSTANTIATE_TEST_SUITE_P(each, extract_signals, ::testing::Values(SIGINT, SIGTERM, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? "sigint" : info.param == SIGTERM ? "sigterm" : "sigquit";
                         });

}  // namespace
