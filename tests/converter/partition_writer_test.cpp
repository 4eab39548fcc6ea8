// The partition file: fixed headers and zero fill per density, which pass
// headers make an image, and where each sector lands.
#include <gtest/gtest.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

struct density_case {
    const char* info;     // the pass-info byte
    const char* header6;  // the image's first six bytes
    std::size_t size;
    const char* line;
    bool last_pass;
};

void PrintTo(const density_case& c, std::ostream* os) { *os << "pass info " << c.info; }

class density : public ::testing::TestWithParam<density_case> {};

// The type byte 00 after the end block is read only when the pass is not the last.
TEST_P(density, first_pass_writes_header_and_zero_fill) {
    const density_case& c = GetParam();
    conversion r = convert(std::string("pass ") + c.info + " @1 end 00");
    EXPECT_EQ(r.run.out, started() + lines({c.line}) + (c.last_pass ? "" : Unknown));
    EXPECT_EQ(r.run.exit_code, c.last_pass ? 0 : 1);
    bytes want(c.size, 0);
    put(want, 0, build_archive(c.header6));
    EXPECT_TRUE(same_image(r.image, want));
}

INSTANTIATE_TEST_SUITE_P(
    pass_info, density,
    ::testing::Values(
        density_case{"81", "96 02 80 16 80 00", single_density_image_size, "Single Density disk", true},
        density_case{"a1", "96 02 00 2d 00 01", double_density_image_size, "Double Density disk", true},
        density_case{"c1", "96 02 00 23 80 00", enhanced_density_image_size, "Enhanced Density disk", true},
        density_case{"01", "96 02 80 16 80 00", single_density_image_size, "Single Density disk", false},
        density_case{"21", "96 02 00 2d 00 01", double_density_image_size, "Double Density disk", false},
        density_case{"41", "96 02 00 23 80 00", enhanced_density_image_size, "Enhanced Density disk", false}),
    [](const auto& info) { return std::string("info_") + info.param.info; });

struct no_image_case {
    const char* info;
    std::string console;
    std::string error;  // standard error
};

void PrintTo(const no_image_case& c, std::ostream* os) { *os << "pass info " << c.info; }

class no_image : public ::testing::TestWithParam<no_image_case> {};

TEST_P(no_image, leaves_the_image_empty) {
    const no_image_case& c = GetParam();
    conversion r = convert(std::string("pass ") + c.info + " @1 repeat+ end");
    EXPECT_EQ(r.run.out, started() + c.console);
    EXPECT_EQ(r.run.err, c.error);
    EXPECT_EQ(r.run.exit_code, 1);
    ASSERT_TRUE(r.image_exists);
    EXPECT_TRUE(r.image.empty());
}

const std::string BadDisk = lines({"Error: bad disk type"});
const std::string Repeat = lines({"Sector 1:"});

INSTANTIATE_TEST_SUITE_P(pass_info, no_image,
                         ::testing::Values(no_image_case{"31", BadDisk, ""}, no_image_case{"61", BadDisk, ""},
                                           no_image_case{"f1", BadDisk, ""}, no_image_case{"02", Repeat, NoFirstPass},
                                           no_image_case{"32", Repeat, NoFirstPass},
                                           no_image_case{"72", Repeat, NoFirstPass},
                                           no_image_case{"80", Repeat, NoFirstPass}),
                         [](const auto& info) { return std::string("info_") + info.param.info; });

// A raw sector with a recognisable pattern, placed by the pass's start sector.
struct place_case {
    const char* info;
    const char* number;   // the sector number as the archive gives it
    const char* line;     // its sector line
    std::size_t offset;   // where its bytes land
    std::size_t length;   // how many; 0: skipped
};

void PrintTo(const place_case& c, std::ostream* os) { *os << "pass info " << c.info << ", sector " << c.number; }

class place : public ::testing::TestWithParam<place_case> {};

TEST_P(place, sector_lands_at_its_place) {
    const place_case& c = GetParam();
    bool dd = std::string(c.info) == "a1";
    const char* pattern = dd ? "01+256" : "01+128";
    conversion r = convert(std::string("pass ") + c.info + " @" + c.number + " raw " + pattern + " @1 end");
    EXPECT_EQ(r.run.exit_code, 0);
    std::string density = dd ? "Double Density disk" : std::string(c.info) == "c1" ? "Enhanced Density disk"
                                                                                   : "Single Density disk";
    EXPECT_EQ(r.run.out, started() + lines({density, c.line}));
    bytes want = dd                           ? blank_image(double_density)
                 : std::string(c.info) == "c1" ? blank_image(enhanced_density, enhanced_paragraphs)
                                               : blank_image(single_density);
    if (c.length > 0) put(want, c.offset, testsupport::slice(build_archive(pattern), 0, c.length));
    EXPECT_TRUE(same_image(r.image, want));
}

INSTANTIATE_TEST_SUITE_P(
    sectors, place,
    ::testing::Values(place_case{"81", "1", "Sector 1:", 16, 128}, place_case{"81", "5", "Sector 5:", 528, 128},
                      place_case{"81", "720", "Sector 720:", 92048, 128},
                      place_case{"81", "721", "Sector 721:", 0, 0},
                      place_case{"81", "0", "Sector 0:", 0, 0},  // sector 0 has no place
                      place_case{"81", "65535", "Sector -1:", 0, 0},
                      place_case{"a1", "3", "Sector 3:", 272, 128}, place_case{"a1", "4", "Sector 4:", 400, 256},
                      place_case{"a1", "720", "Sector 720:", 183696, 256},
                      place_case{"a1", "721", "Sector 721:", 0, 0},
                      place_case{"c1", "1040", "Sector 1040:", 133008, 128},
                      place_case{"c1", "1041", "Sector 1041:", 0, 0}),
    [](const auto& info) { return std::string("info_") + info.param.info + "_sector_" + info.param.number; });

TEST(place, sequential_sectors_follow_one_another) {
    conversion r = convert("pass 81 @4 raw+ 44*128 raw+ 55*128 raw 66*128 @9 end");
    EXPECT_EQ(r.run.out, started() + lines({"Single Density disk", "Sector 4:", "Sector 5:", "Sector 6:"}));
    bytes want = blank_image(single_density);
    put(want, 400, build_archive("44*128 55*128 66*128"));
    EXPECT_TRUE(same_image(r.image, want));
}

// Two archives joined into one file: the second pass numbered 1 neither
// writes a header and fill again nor changes the disk's layout, so every
// sector already placed stays, and later sectors keep the first pass's layout.
TEST(joined_archives, second_pass_one_keeps_the_image) {
    conversion r = convert(
        "pass 01 @1 raw 11*128 @2 raw 22*128 @3 end "
        "pass 21 @4 raw 44*128 @2 end "        // double density announced: layout stays single
        "pass b1 @5 raw 55*128 @6 end");       // bad density bits are not looked at
    EXPECT_EQ(r.run.exit_code, 0);
    EXPECT_EQ(r.run.out,
              started() + lines({"Single Density disk", "Sector 1:", "Sector 2:", "Sector 4:", "Sector 5:"}));
    bytes want = blank_image(single_density);
    put(want, 16, build_archive("11*128 22*128 00*128 44*128 55*128"));
    EXPECT_TRUE(same_image(r.image, want));
}

}  // namespace
