// The sector blocks: what each reads from its body and what it leaves in the
// sector, with this program's own edge rules, including the buffer that
// carries bytes from block to block.
#include <gtest/gtest.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

struct sector_bytes {
    std::size_t offset;    // in the image
    const char* contents;  // archive-builder notation
};

struct decoder_case {
    const char* name;
    const char* archive;
    std::vector<const char*> console;  // lines after the prompt
    std::vector<sector_bytes> sectors;  // everything else of the sector area is zero
};

void PrintTo(const decoder_case& c, std::ostream* os) { *os << c.name; }

class decoder : public ::testing::TestWithParam<decoder_case> {};

// A block that read more or less than its body would throw the framing that
// follows it off: the later blocks, lines and the exit code would differ.
TEST_P(decoder, rebuilds_the_sector) {
    const decoder_case& c = GetParam();
    conversion r = convert(c.archive);
    std::string console = started();
    for (const char* line : c.console) console += lines({line});
    EXPECT_EQ(r.run.out, console);
    EXPECT_EQ(r.run.exit_code, 0);
    bool dd = std::string(c.archive).find("pass a1") != std::string::npos;
    bytes want = dd ? blank_image(double_density) : blank_image(single_density);
    for (const sector_bytes& s : c.sectors) put(want, s.offset, build_archive(s.contents));
    EXPECT_TRUE(same_image(r.image, want));
}

const char* const SD = "Single Density disk";
const char* const DD = "Double Density disk";

INSTANTIATE_TEST_SUITE_P(
    blocks, decoder,
    ::testing::Values(
        // Reversed head: the head last byte first, the fill byte behind it.
        decoder_case{"head_reversed", "pass 81 @1 head 03 e5 41 42 43 @1 end", {SD, "Sector 1:"},
                     {{16, "43 42 41 e5*125"}}},
        decoder_case{"head_count_zero_is_all_fill", "pass 81 @1 head 00 77 @2 end", {SD, "Sector 1:"},
                     {{16, "77*128"}}},
        // Tail: start 0 brings the whole sector; a start at or past the end brings nothing.
        decoder_case{"tail_start_zero_reads_the_whole_sector", "pass 81 @1 tail 00 01+128 @1 end", {SD, "Sector 1:"},
                     {{16, "01+128"}}},
        decoder_case{"tail_keeps_the_head", "pass 81 @1 raw 55*128 @1 tail 7e 0a 0b @1 end",
                     {SD, "Sector 1:", "Sector 1:"}, {{16, "55*126 0a 0b"}}},
        decoder_case{"tail_start_at_or_past_the_end_reads_nothing",
                     "pass 81 @1 raw 55*128 @2 tail 80 @3 tail 90 @4 tail ff @5 end",
                     {SD, "Sector 1:", "Sector 2:", "Sector 3:", "Sector 4:"}, {{16, "55*512"}}},
        // Raw: SectorSize bytes for every sector; sectors 1-3 of a double-density
        // disk show their first 128, the rest stays in the buffer.
        decoder_case{"raw_on_a_double_density_boot_sector", "pass a1 @2 raw 00+256 @4 tail c8 11*56 @5 end",
                     {DD, "Sector 2:", "Sector 4:"}, {{144, "00+128"}, {400, "00+200 11*56"}}},
        // Runs.
        decoder_case{"runs_copy_fill_copy_fill", "pass 81 @1 runs 02 11 22 05 00 07 33 44 80 ff @2 repeat @3 end",
                     {SD, "Sector 1:", "Sector 2:"}, {{16, "11 22 00 00 00 33 44 ff*121 11 22 00 00 00 33 44 ff*121"}}},
        decoder_case{"runs_one_copy_covers_the_sector", "pass 81 @1 runs 80 01+128 @1 end", {SD, "Sector 1:"},
                     {{16, "01+128"}}},
        decoder_case{"runs_zero_is_256_on_double_density", "pass a1 @4 runs 00 00 e5 @5 end", {DD, "Sector 4:"},
                     {{400, "e5*256"}}},
        decoder_case{"runs_later_copy_end_zero_is_256", "pass a1 @4 runs 02 11 22 03 33 00 44*253 @5 end",
                     {DD, "Sector 4:"}, {{400, "11 22 33 44*253"}}},
        decoder_case{"runs_zero_stays_zero_on_single_density", "pass 81 @1 runs 00 00 aa 05 11 22 33 44 55 80 e5 @2 end",
                     {SD, "Sector 1:"}, {{16, "11 22 33 44 55 e5*123"}}},
        decoder_case{"runs_fill_end_below_p_moves_p_back", "pass 81 @1 runs 04 a1 a2 a3 a4 02 bb 80 01+126 @2 end",
                     {SD, "Sector 1:"}, {{16, "a1 a2 01+126"}}},
        decoder_case{"runs_copy_end_below_p_reads_nothing", "pass 81 @1 runs 05 11 22 33 44 55 0a 77 03 80 ee @2 end",
                     {SD, "Sector 1:"}, {{16, "11 22 33 ee*125"}}},
        decoder_case{"runs_past_the_end_go_on_until_one_ends_there", "pass 81 @1 runs 00 90 cc 95 01+5 80 dd @2 end",
                     {SD, "Sector 1:"}, {{16, "cc*128"}}},
        // Repeat: the buffer as the last block left it.
        decoder_case{"repeat_both_forms", "pass 81 @1 raw 01+128 @5 repeat+ repeat @9 end",
                     {SD, "Sector 1:", "Sector 5:", "Sector 6:"}, {{16, "01+128"}, {528, "01+128 01+128"}}},
        // Blocks before the first pass header: SectorSize 0, nothing written,
        // but the buffer keeps what they stored.
        decoder_case{"before_the_pass_size_is_zero", "raw @3 tail 00 @4 runs 00 @5 head 03 e5 41 42 43 @9 "
                                                "pass 81 @2 repeat+ end",
                     {"Sector 1:", "Sector 3:", "Sector 4:", "Sector 5:", SD, "Sector 2:"},
                     {{144, "43 42 41 00*125"}}},
        // Sector is signed: lines show negative numbers; none of them has a place.
        decoder_case{"sector_numbers_are_signed", "pass 81 @32767 raw+ 5a*128 repeat+ repeat @65535 repeat+ repeat+ end",
                     {SD, "Sector 32767:", "Sector -32768:", "Sector -32767:", "Sector -1:", "Sector 0:"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
