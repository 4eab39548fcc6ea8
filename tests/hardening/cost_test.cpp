// Hostile archives of any length cost bounded time and memory: a long archive
// is streamed, never held, and a far sector is a seek, not a buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <unistd.h>

#include "files.h"
#include "hardening_support.h"
#include "process.h"

namespace {

using namespace hardening;
using testsupport::run;
using testsupport::run_options;
using testsupport::run_result;
using testsupport::temp_dir;

// Writes an archive piece by piece, so the test itself never holds it whole.
class archive_writer {
public:
    explicit archive_writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        if (!f_) throw std::runtime_error("cannot write " + path);
    }
    ~archive_writer() { close(); }
    void add(const bytes& b) {
        if (std::fwrite(b.data(), 1, b.size(), f_) != b.size()) throw std::runtime_error("cannot write the archive");
        size_ += b.size();
    }
    void add(std::string_view description) { add(testsupport::build_archive(description)); }
    long size() const { return static_cast<long>(size_); }
    void close() {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }

private:
    std::FILE* f_;
    std::size_t size_ = 0;
};

constexpr long MiB = 1024 * 1024;
constexpr long archive_bytes = 50 * MiB;

bytes random_bytes(std::mt19937_64& rng, std::size_t n) {
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

struct cost_case {
    const char* name;
    std::function<void(archive_writer&)> make;
    int atrexpand_exit, partconv_exit;
    long atrexpand_image, partconv_image;  // bytes
};

// A pass header, then 50 MB of random bytes: the walk stops at the first byte
// that is no block, long before the end.
void random_after_header(archive_writer& w) {
    std::mt19937_64 rng(1);
    w.add("pass 81 @1");
    while (w.size() < archive_bytes) w.add(random_bytes(rng, 1 << 16));
}

// 50 MB of raw sectors of random bytes, each the next sector: the walk reads
// every byte, wrapping the 16-bit sector number many times.
void random_raw_sectors(archive_writer& w) {
    std::mt19937_64 rng(2);
    w.add("pass 81 @1");
    bytes block;
    while (w.size() < archive_bytes) {
        block.clear();
        for (int i = 0; i < 500; ++i) {
            block.push_back(0xC7);
            bytes data = random_bytes(rng, 128);
            block.insert(block.end(), data.begin(), data.end());
        }
        w.add(block);
    }
    w.add("end");
}

void million_repeats(archive_writer& w) {
    w.add("pass 81 @1");
    bytes block(10000, 0xC6);
    for (int i = 0; i < 100; ++i) w.add(block);
    w.add("end");
}

// Every other sector number is 65535, the place furthest out; the others 4.
void jumps_to_65535(archive_writer& w) {
    w.add("pass a1 @4");
    bytes block;
    for (int i = 0; i < 1000; ++i) {
        bytes pair = testsupport::build_archive("repeat @65535 repeat @4");
        block.insert(block.end(), pair.begin(), pair.end());
    }
    for (int i = 0; i < 500; ++i) w.add(block);
    w.add("end");
}

// Sequential sectors from 1 reach 65535 before they wrap: the image ends there.
constexpr long to_sector_65535_single = 16 + 128L * 65535;
constexpr long to_sector_65535_double = 16 + 384 + 256L * (65535 - 4) + 256;

const cost_case cases[] = {
    {"50 MB of random bytes", random_after_header, 1, 1, 92176, 92176},
    {"50 MB of random raw sectors", random_raw_sectors, 0, 0, to_sector_65535_single, 92176},
    {"a million repeat blocks", million_repeats, 0, 0, to_sector_65535_single, 92176},
    {"a million jumps to sector 65535 and back", jumps_to_65535, 0, 0, to_sector_65535_double, 184336},
};

// Generous for a loaded two-core machine; each case takes well under a
// second on an idle one in the plain build.
const double time_bound_seconds = sanitized_programs() ? 60 : 20;
// The programs' own memory: a small fixed amount whatever the archive.
constexpr long memory_bound_kib = 8 * 1024;
// How much more a hostile archive may cost than a tiny one.
constexpr long growth_bound_kib = 2 * 1024;

run_result run_program(const std::string& program, const temp_dir& dir) {
    run_options o;
    o.argv = {program, "a.dcm", "a.atr"};
    if (program == ATREXPAND_PATH) o.argv.insert(o.argv.begin() + 1, "-q");
    o.cwd = dir.path;
    o.stdout_path = "/dev/null";
    o.timeout_seconds = time_bound_seconds * 3;
    o.measure = true;
    return run(o);
}

TEST(bounded_cost, hostile_archives_end_promptly_in_fixed_memory) {
    const std::string programs[] = {ATREXPAND_PATH, PARTCONV_PATH};
    // The reference: each program on an archive of one pass.
    long base_kib[2];
    for (int p = 0; p < 2; ++p) {
        temp_dir small;
        testsupport::write_file(small.file("a.dcm"), testsupport::build_archive("pass 81 @1 raw 11*128 @2 end"));
        run_result base = run_program(programs[p], small);
        ASSERT_EQ(base.exit_code, 0) << base.err;
        base_kib[p] = base.peak_rss_kib;
    }

    for (const cost_case& c : cases) {
        temp_dir dir;
        {
            archive_writer w(dir.file("a.dcm"));
            c.make(w);
        }
        for (int p = 0; p < 2; ++p) {
            bool atr = p == 0;
            ::unlink(dir.file("a.atr").c_str());
            run_result r = run_program(programs[p], dir);
            std::string what = std::string(atr ? "atrexpand" : "PARTCONV") + ", " + c.name;
            std::printf("[ cost     ] %s: %.2f s, peak %ld KiB (one-pass archive: %ld KiB), image %ld bytes, archive %ld bytes\n",
                        what.c_str(), r.seconds, r.peak_rss_kib, base_kib[p],
                        testsupport::file_size(dir.file("a.atr")), testsupport::file_size(dir.file("a.dcm")));
            EXPECT_FALSE(r.timed_out) << what;
            EXPECT_EQ(r.signal, 0) << what;
            EXPECT_EQ(r.exit_code, atr ? c.atrexpand_exit : c.partconv_exit) << what << ": " << r.err;
            EXPECT_EQ(testsupport::file_size(dir.file("a.atr")), atr ? c.atrexpand_image : c.partconv_image) << what;
            EXPECT_LT(r.seconds, time_bound_seconds) << what;
            if (r.peak_rss_kib < 0 || base_kib[p] < 0) continue;
            EXPECT_LT(r.peak_rss_kib - base_kib[p], growth_bound_kib) << what;
            if (!sanitized_programs()) {
                EXPECT_LT(r.peak_rss_kib, memory_bound_kib) << what;
            }
        }
    }
    if (base_kib[0] < 0 || base_kib[1] < 0) GTEST_SKIP() << "a child cannot be traced here: memory not measured";
}

}  // namespace
