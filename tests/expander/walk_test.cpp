// The walk over the archive's framing: how each run ends, with which lines
// and exit code, and what is left of the image.
#include <gtest/gtest.h>

#include <optional>

#include "expander_test_support.h"

namespace {

using namespace expander_test;

// Expected messages are compared with the whole of standard error, so the leading newline, the tab
// and the final newline all count.
const std::string multi_part =
    "\nMulti-part archive error.\n"
    "To process these files, you must first combine the files into a single file.\n"
    "\tCOPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm\n";
// The two leading spaces belong to the message; it has no newline before it, unlike multi_part.
const std::string eof_early = "  EOF before end block.\n";

// A file length is never negative, so -1 keeps "no image was created" apart from 0, an image
// created but left empty.
constexpr long no_image = -1;
constexpr long full_image = static_cast<long>(single_density_image_size);

struct walk_case {
    const char* name;
    // In the archive's description, "raw 11*128 @2" is a block of 128 bytes of hex 11 followed by
    // the number of the next sector. A plus, as in "raw+", leaves that number out, and the next
    // block goes to the following sector.
    const char* archive;
    int exit_code;
    std::string err;
    long image_size;  // no_image, 0 (created, empty) or the length
};

// GoogleTest finds this overload by the parameter's type and prints the description with a failing
// case.
void PrintTo(const walk_case& c, std::ostream* os) { *os << c.name << ": " << c.archive; }

class walk_ends : public ::testing::TestWithParam<walk_case> {};

TEST_P(walk_ends, with_its_message_exit_code_and_image) {
    const walk_case& c = GetParam();
    expansion x = expand(c.archive);
    EXPECT_EQ(x.result.exit_code, c.exit_code);
    EXPECT_EQ(x.result.err, c.err);
    EXPECT_EQ(x.result.out, "");
    // Existence and length are folded into one number, so a single comparison tells a missing
    // image from an empty one and from a full one.
    EXPECT_EQ(x.image_exists ? static_cast<long>(x.image.size()) : no_image, c.image_size);
}

// Bits 4 to 6 of the byte after "pass" give the density: B0 gives 3, 5F gives 5, and a missing
// byte read as FF gives 7. Bit 7 marks the last pass, so 80 finishes at its end block while 00
// needs another pass. If the archive stops after the end block of a 00 pass, "pass9" yields the
// multi-part message and "pass" the early end; stopping inside a pass is an early end for both. A
// bad density in the first pass leaves an empty image, in a later pass a full one.
INSTANTIATE_TEST_SUITE_P(
    archives, walk_ends,
    ::testing::Values(
        walk_case{"one_pass", "pass 80 @1 raw 11*128 @2 end", 0, "", full_image},
        walk_case{"trailing_bytes_are_never_read", "pass 80 @1 end 13 00 FA", 0, "", full_image},
        walk_case{"two_end_blocks_in_a_row", "pass 00 @1 end end pass 80 @1 end", 0, "", full_image},
        walk_case{"multi_part_archive", "pass9 00 @1 raw 11*128 @2 end", 1, multi_part, full_image},
        walk_case{"same_but_not_split_marker", "pass 00 @1 raw 11*128 @2 end", 1, eof_early, full_image},
        walk_case{"split_marker_ending_inside_a_pass", "pass9 00 @1 raw 11*128 @2", 1, eof_early, full_image},
        walk_case{"last_pass_without_its_end_block", "pass 80 @1 raw+ 11*128", 1, eof_early, full_image},
        walk_case{"ending_inside_a_sector_number", "pass 80 @1 raw 11*128 02", 1, eof_early, full_image},
        walk_case{"ending_inside_a_pass_header", "pass 80 01", 1, eof_early, full_image},
        walk_case{"missing_pass_info_reads_as_ff", "pass", 1, "  Density type is unknown, density type=7\n", 0},
        walk_case{"density_1", "pass 10 @1 end", 1, "  Density type is unknown, density type=1\n", 0},
        walk_case{"density_3", "pass B0 @1 end", 1, "  Density type is unknown, density type=3\n", 0},
        walk_case{"density_5", "pass 5F @1 end", 1, "  Density type is unknown, density type=5\n", 0},
        walk_case{"density_6", "pass 60 @1 end", 1, "  Density type is unknown, density type=6\n", 0},
        walk_case{"density_7_in_a_later_pass", "pass 00 @1 end pass F0 @1 end", 1,
                  "  Density type is unknown, density type=7\n", full_image},
        walk_case{"two_pass_headers_without_end", "pass 00 @1 pass 80 @1 end", 1,
                  "\nTrying to start section but last section never had an end section block.\n", full_image},
        walk_case{"type_c5", "pass 80 @1 C5", 1, "\n\n0xC5 is not a known block type.  File may be corrupt.\n", full_image},
        walk_case{"type_42", "pass 80 @1 42", 1, "\n\n0x42 is not a known block type.  File may be corrupt.\n", full_image},
        walk_case{"type_00", "pass 80 @1 00", 1, "\n\n0x00 is not a known block type.  File may be corrupt.\n", full_image},
        walk_case{"first_byte_41", "head 00 00 @1", 1, "0x41 is not a known header block.\n", no_image},
        walk_case{"empty_archive_reads_as_ff", "", 1, "0xFF is not a known header block.\n", no_image}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(walk, progress_lines_show_the_sector_the_next_block_fills) {
    expansion x = expand("pass 80 @5 raw 11*128 @9 repeat+ repeat @2 end", {"a"});
    EXPECT_EQ(x.result.exit_code, 0);
    // Each block is preceded by its line: 0 for the pass header, 5 for raw, 9 for "repeat+", 10
    // for repeat because the plus form advanced by one, and 2 for the end block. The final message
    // starts with a carriage return too, so it overwrites the counter.
    EXPECT_EQ(x.result.out,
              "\rCurrent sector:    0\rCurrent sector:    5\rCurrent sector:    9\rCurrent sector:   10"
              "\rCurrent sector:    2\ra.atr has been successfully decompressed.\n");
}

TEST(walk, ends_early_with_progress_lines_flushed_and_the_message) {
    expansion x = expand("pass 80 @1 raw+ 11*128", {"a"});
    EXPECT_EQ(x.result.exit_code, 1);
    // The plus form moves the counter from 1 to 2; it then shows 2 twice, since no further block
    // advances it before the archive runs out.
    EXPECT_EQ(x.result.out, "\rCurrent sector:    0\rCurrent sector:    1\rCurrent sector:    2\rCurrent sector:    2");
    EXPECT_EQ(x.result.err, eof_early);
}

// An end block closes the pass but keeps the current sector number. Here raw leaves it at 5, so
// the block of 22 after the end lands in sector 5, and the next pass sets 9 only afterwards.
TEST(walk, sector_block_between_passes_is_written_where_the_last_number_pointed) {
    expansion x = expand("pass 00 @1 raw 11*128 @5 end raw+ 22*128 pass 80 @9 end");
    ASSERT_EQ(x.result.exit_code, 0) << x.result.err;
    bytes want = blank_image(single_density);
    put_sector(want, 1, 128, fill(128, 0x11));
    put_sector(want, 5, 128, fill(128, 0x22));
    EXPECT_EQ(x.image, want);
}

// The directory has an a.atr but no a.dcm. Only the archive's message may appear, and the three
// bytes must survive, so the archive has to be opened before the image is considered.
TEST(walk, missing_archive_is_reported_alone_even_when_the_image_exists) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("a.atr"), {1, 2, 3});
    testsupport::run_result r = testsupport::run(ATREXPAND_PATH, {"a"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I couldn't open \"a.dcm\" for reading.\n");
    EXPECT_EQ(testsupport::read_file(dir.file("a.atr")), (bytes{1, 2, 3}));
}

// Both faults are present at once: a wrong first byte and an image already in place. The exact
// match on standard error proves that the byte is judged first, and the old image stays as it was.
TEST(walk, bad_first_byte_is_reported_before_an_existing_image) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("a.atr"), {1, 2, 3});
    expansion x = expand_in(dir, "41 00 00 @1");
    EXPECT_EQ(x.result.err, "0x41 is not a known header block.\n");
    EXPECT_EQ(x.image, (bytes{1, 2, 3}));
}

// A block for sector 0 changes the buffer but writes nothing; a following
// sequential block lands at sector 1.
struct sector_zero_case {
    const char* name;
    const char* archive;
    // 256 selects the double density blank image; the other value used in the table, 128, selects
    // single density.
    unsigned sector_size;
    std::uint8_t sector_1;  // the fill of sector 1 in the image
};

void PrintTo(const sector_zero_case& c, std::ostream* os) { *os << c.name; }

class sector_zero : public ::testing::TestWithParam<sector_zero_case> {};

TEST_P(sector_zero, has_no_place) {
    const sector_zero_case& c = GetParam();
    expansion x = expand(c.archive);
    ASSERT_EQ(x.result.exit_code, 0) << x.result.err;
    bytes want = blank_image(c.sector_size == 256 ? double_density : single_density);
    // The fill is 128 bytes even when sector_size is 256, because the first three sectors of a
    // double density ATR image hold 128 bytes each. Comparing the whole image afterwards also
    // shows that sector 0's bytes landed nowhere else.
    put_sector(want, 1, c.sector_size, fill(128, c.sector_1));
    EXPECT_EQ(x.image, want);
}

// In at_the_pass_start the fill of 11 is dropped, the number advances from 0 to 1, and 22 lands in
// sector 1. In after_sector_1 the block of 33 replaces the 11 written earlier. In then_a_jump the
// number goes from 0 straight to 7, so sector 1 keeps its 11.
INSTANTIATE_TEST_SUITE_P(
    blocks, sector_zero,
    ::testing::Values(
        sector_zero_case{"at_the_pass_start", "pass 80 @0 raw+ 11*128 raw+ 22*128 end", 128, 0x22},
        sector_zero_case{"after_sector_1", "pass 80 @1 raw 11*128 @0 raw+ 22*128 raw+ 33*128 end", 128, 0x33},
        sector_zero_case{"then_a_jump", "pass 80 @1 raw 11*128 @0 raw 22*128 @7 end", 128, 0x11},
        // The buffer still carries sector 0's bytes to the next block.
        sector_zero_case{"buffer_carries_on", "pass 80 @0 raw+ 44*128 repeat+ end", 128, 0x44},
        // On a disk of 256-byte sectors a raw block for sector 0 holds 128 bytes.
        sector_zero_case{"raw_holds_128_on_double_density", "pass A0 @0 raw+ 55*128 raw+ 66*128 end", 256, 0x66}),
    row_name());

}  // namespace
