// atrexpand under a small data limit (RLIMIT_DATA): a failed allocation is
// reported, never an abort. Below some limit the loader itself cannot start
// the program; from there on every run either expands the archive exactly or
// says that memory ran out.
#include <gtest/gtest.h>

#include <cstdio>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

run_result run_limited(const temp_dir& dir, long long limit) {
    std::remove(dir.file("a.atr").c_str());
    run_options o;
    o.argv = {ATREXPAND_PATH, "a"};
    o.cwd = dir.path;
    o.data_limit_bytes = limit;
    return run(o);
}

// The loader's own failure: exit code 127 and its message, before the program runs.
bool started(const run_result& r) { return r.signal != 0 || r.exit_code != 127; }

TEST(low_memory, every_limit_from_the_smallest_that_starts_expands_or_reports) {
#if defined(WINDOWS_PROGRAMS)
    GTEST_SKIP() << "a data limit would bind Wine, not the program";
#endif
    if (programs_sanitized())
        GTEST_SKIP() << "AddressSanitizer's shadow memory counts against the data limit; no small limit lets the program start";
    const bytes archive = build_archive(numbered_sectors(700));
    temp_dir reference;
    write_file(reference.file("a.dcm"), archive);
    const run_result whole = run(ATREXPAND_PATH, {"a"}, reference.path);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const bytes whole_image = numbered_sectors_image(700);
    ASSERT_TRUE(same_image(read_file(reference.file("a.atr")), whole_image));

    temp_dir dir;
    write_file(dir.file("a.dcm"), archive);
    constexpr long long page = 4096;
    long long low = 0, high = 8 << 20;  // the program starts under `high`, not under `low`
    ASSERT_TRUE(started(run_limited(dir, high)));
    while (high - low > page) {
        long long middle = (low + high) / 2 / page * page;
        (started(run_limited(dir, middle)) ? high : low) = middle;
    }

    // Up to where both 64 KiB stream buffers fit, with room to spare.
    int last_exit_code = -1;
    for (long long limit = high; limit <= high + 512 * 1024; limit += page) {
        run_result r = run_limited(dir, limit);
        last_exit_code = r.exit_code;
        EXPECT_EQ(r.signal, 0) << limit << ": " << r.err;
        if (r.exit_code == 0) {
            EXPECT_EQ(r.out, whole.out) << limit;
            EXPECT_EQ(r.err, "") << limit;
            EXPECT_EQ(read_file(dir.file("a.atr")), whole_image) << limit;
        } else {
            EXPECT_EQ(r.exit_code, 1) << limit;
            EXPECT_EQ(r.err, "atrexpand: out of memory\n") << limit;
            EXPECT_EQ(r.out, "") << limit;
            EXPECT_FALSE(exists(dir.file("a.atr"))) << limit;
        }
    }
    EXPECT_EQ(last_exit_code, 0) << "the sweep ends where the run succeeds";
}

}  // namespace
