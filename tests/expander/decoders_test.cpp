// The five sector encodings: what each block body makes of the sector, how
// many body bytes it takes, and what is left when the archive ends inside it.
#include <gtest/gtest.h>

#include <initializer_list>

#include "expander_test_support.h"

namespace {

using namespace expander_test;

bytes counting(std::uint8_t from, std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}
bytes descending(std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(n - 1 - i);
    return b;
}

struct sector_case {
    const char* name;
    const char* archive;
    unsigned sector;
    unsigned sector_size;
    bytes want;
    int exit_code = 0;  // 1: the archive ends inside the block
};

void PrintTo(const sector_case& c, std::ostream* os) { *os << c.name << ": " << c.archive; }

class sector_blocks : public ::testing::TestWithParam<sector_case> {};

// A clean exit also proves that the block took exactly its body: a byte more
// or less would misread the framing behind it.
TEST_P(sector_blocks, rebuild_the_sector) {
    const sector_case& c = GetParam();
    expansion x = expand(c.archive);
    ASSERT_EQ(x.result.exit_code, c.exit_code) << x.result.err;
    EXPECT_EQ(x.result.err, c.exit_code ? "  EOF before end block.\n" : "");
    EXPECT_EQ(sector(x.image, c.sector, c.sector_size), c.want);
}

const bytes E5 = fill(1, 0xE5);

INSTANTIATE_TEST_SUITE_P(
    worked_examples, sector_blocks,
    ::testing::Values(
        sector_case{"reversed_head", "pass 80 @1 head 03 E5 41 42 43 @2 end", 1, 128,
                    cat({{0x43, 0x42, 0x41}, fill(125, 0xE5)})},
        sector_case{"reversed_head_count_0_is_256", "pass A0 @4 head 00 E5 00+256 @5 end", 4, 256, descending(256)},
        sector_case{"reversed_head_sequential", "pass 80 @1 head+ 01 E5 41 end", 1, 128, cat({{0x41}, fill(127, 0xE5)})},
        sector_case{"runs", "pass 80 @1 runs 02 11 22 05 00 07 33 44 80 FF @2 end", 1, 128,
                    cat({{0x11, 0x22, 0, 0, 0, 0x33, 0x44}, fill(121, 0xFF)})},
        sector_case{"runs_fill_to_256", "pass A0 @4 runs 00 00 E5 @5 end", 4, 256, fill(256, 0xE5)},
        sector_case{"runs_one_copy_run", "pass 80 @1 runs+ 80 20+128 end", 1, 128, counting(0x20, 128)},
        sector_case{"runs_starting_with_a_fill_run", "pass 80 @1 runs 00 40 AA 80 BB*64 @2 end", 1, 128,
                    cat({fill(64, 0xAA), fill(64, 0xBB)})},
        // A copy run past the sector's end is followed by one fill run all the same.
        sector_case{"runs_copy_past_the_end", "pass 80 @1 runs 00 10 AA 00 00+240 05 EE @2 end", 1, 128,
                    cat({fill(16, 0xAA), counting(0, 112)})},
        // Empty runs cost only their own bytes, the fill byte of an empty fill run included.
        sector_case{"runs_empty_runs", "pass 80 @1 runs 02 11 22 01 CC 02 80 EE @2 end", 1, 128,
                    cat({{0x11, 0x22}, fill(126, 0xEE)})},
        sector_case{"tail", "pass 80 @1 raw 11*128 @2 tail 7E 0A 0B @3 end", 2, 128,
                    cat({fill(126, 0x11), {0x0A, 0x0B}})},
        sector_case{"tail_start_0_reads_nothing", "pass 80 @1 raw 11*128 @2 tail 00 @3 end", 2, 128, fill(128, 0x11)},
        sector_case{"tail_start_past_the_sector", "pass 80 @1 raw 11*128 @2 tail 90 @3 end", 2, 128, fill(128, 0x11)},
        sector_case{"repeat_after_runs", "pass 80 @1 runs 02 11 22 05 00 07 33 44 80 FF @2 repeat @3 end", 2, 128,
                    cat({{0x11, 0x22, 0, 0, 0, 0x33, 0x44}, fill(121, 0xFF)})},
        sector_case{"repeat_first_is_zero", "pass 80 @1 repeat+ end", 1, 128, fill(128, 0)},
        sector_case{"raw_sector_2_of_double_density", "pass A0 @2 raw 30+128 @4 raw 40+256 @5 end", 2, 256,
                    counting(0x30, 128)},
        sector_case{"raw_sector_4_of_double_density", "pass A0 @2 raw 30+128 @4 raw 40+256 @5 end", 4, 256,
                    counting(0x40, 256)},
        // Sector 3 of a double-density disk is 128 bytes in the image, but a
        // run block for it covers all 256 positions of the buffer, which a
        // tail block for sector 4 then keeps.
        sector_case{"sector_3_runs_to_256", "pass A0 @3 runs 80 11*128 00 22 @4 tail C8 33*56 @5 end", 4, 256,
                    cat({fill(128, 0x11), fill(72, 0x22), fill(56, 0x33)})},
        sector_case{"sector_3_image_holds_128", "pass A0 @3 runs 80 11*128 00 22 @4 tail C8 33*56 @5 end", 3, 256,
                    fill(128, 0x11)},
        // The buffer beyond a 128-byte sector survives into a later pass of 256-byte sectors.
        sector_case{"buffer_beyond_the_sector_carries_over", "pass 00 @1 runs 00 00 CC @2 end pass A0 @4 repeat @5 end",
                    4, 256, fill(256, 0xCC)}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    archive_ends_inside_the_body, sector_blocks,
    ::testing::Values(
        sector_case{"reversed_head", "pass 80 @1 raw 11*128 @1 head 05 E5 41 42", 1, 128,
                    cat({{0xFF, 0xFF, 0xFF, 0x42, 0x41}, fill(123, 0xE5)}), 1},
        sector_case{"reversed_head_at_its_count", "pass 80 @1 raw 11*128 @1 head", 1, 128, fill(128, 0xFF), 1},
        sector_case{"runs_in_a_copy_run", "pass 80 @1 raw 11*128 @1 runs 00 20 AA 40", 1, 128,
                    cat({fill(32, 0xAA), fill(32, 0xFF), fill(64, 0x11)}), 1},
        sector_case{"runs_after_a_fill_run", "pass 80 @1 raw 11*128 @1 runs 00 50 AA", 1, 128,
                    cat({fill(80, 0xAA), fill(48, 0x11)}), 1},
        sector_case{"runs_in_a_first_copy_run", "pass 80 @1 runs 02 11", 1, 128, cat({{0x11, 0xFF}, fill(126, 0)}), 1},
        sector_case{"runs_at_an_end_offset", "pass 80 @1 runs 02 11 22", 1, 128, cat({{0x11, 0x22}, fill(126, 0)}), 1},
        sector_case{"tail", "pass 80 @1 raw 11*128 @1 tail 7C 0A", 1, 128,
                    cat({fill(124, 0x11), {0x0A, 0xFF, 0xFF, 0xFF}}), 1},
        sector_case{"raw", "pass 80 @1 raw 11*128 @1 raw 22*10", 1, 128, cat({fill(10, 0x22), fill(118, 0x11)}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
