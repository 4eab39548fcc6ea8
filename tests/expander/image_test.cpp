// The image layout: header per density, the place and length of every
// sector, and what happens at the edges of the disk.
#include <gtest/gtest.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;

struct density_case {
    const char* name;
    const char* pass_info;
    testsupport::disk_layout layout;
    std::size_t file_length;
    bytes first_six;
};

void PrintTo(const density_case& c, std::ostream* os) { *os << c.name; }

class image_per_density : public ::testing::TestWithParam<density_case> {};

TEST_P(image_per_density, has_its_header_and_length) {
    const density_case& c = GetParam();
    expansion x = expand(std::string("pass ") + c.pass_info + " @1 end");
    ASSERT_EQ(x.result.exit_code, 0) << x.result.err;
    ASSERT_EQ(x.image.size(), c.file_length);
    EXPECT_EQ(testsupport::slice(x.image, 0, 6), c.first_six);
    EXPECT_EQ(x.image, blank_image(c.layout));  // ten zero header bytes, all sectors zero
}

INSTANTIATE_TEST_SUITE_P(
    densities, image_per_density,
    ::testing::Values(density_case{"single", "80", single_density, 92176, {0x96, 0x02, 0x80, 0x16, 0x80, 0x00}},
                      density_case{"double", "A0", double_density, 184336, {0x96, 0x02, 0x00, 0x2D, 0x00, 0x01}},
                      density_case{"enhanced", "C0", enhanced_density, 133136, {0x96, 0x02, 0x80, 0x20, 0x80, 0x00}}),
    row_name());

TEST(image, double_density_places_and_trailing_bytes) {
    expansion x = expand("pass A0 @3 raw+ 33*128 raw 44*256 @720 raw 72*256 @1 end");
    ASSERT_EQ(x.result.exit_code, 0) << x.result.err;
    ASSERT_EQ(x.image.size(), double_density_image_size);
    bytes want = blank_image(double_density);
    std::fill(want.begin() + 272, want.begin() + 400, 0x33);       // sector 3: 128 bytes at 272
    std::fill(want.begin() + 400, want.begin() + 656, 0x44);       // sector 4: 256 bytes at 400
    std::fill(want.begin() + 183696, want.begin() + 183952, 0x72); // sector 720; 183952 on stay zero
    EXPECT_EQ(x.image, want);
}

TEST(image, pass_starting_at_sector_4_of_double_density) {
    expansion x = expand("pass A0 @4 raw 44*256 @5 end");
    ASSERT_EQ(x.result.exit_code, 0);
    bytes want = blank_image(double_density);
    std::fill(want.begin() + 400, want.begin() + 656, 0x44);
    EXPECT_EQ(x.image, want);
}

TEST(image, explicit_and_sequential_sector_5_land_at_the_same_place) {
    expansion a = expand("pass 80 @4 raw+ 44*128 raw 55*128 @1 end");
    expansion b = expand("pass 80 @4 raw 44*128 @5 raw 55*128 @1 end");
    ASSERT_EQ(a.result.exit_code, 0);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(sector(a.image, 5, 128), fill(128, 0x55));
    EXPECT_EQ(a.image[528], 0x55);
    EXPECT_EQ(a.image[527], 0x44);
}

TEST(image, enhanced_density_last_sector) {
    expansion x = expand("pass C0 @1040 raw 10*128 @1 end");
    ASSERT_EQ(x.result.exit_code, 0);
    bytes want = blank_image(enhanced_density);
    std::fill(want.begin() + 133008, want.end(), 0x10);
    EXPECT_EQ(x.image, want);
}

TEST(image, later_pass_changes_sizes_but_not_the_header) {
    expansion x = expand("pass 00 @1 raw 11*128 @2 end pass A0 @4 raw 44*256 @5 end");
    ASSERT_EQ(x.result.exit_code, 0);
    bytes want = blank_image(single_density);
    std::fill(want.begin() + 16, want.begin() + 144, 0x11);
    std::fill(want.begin() + 400, want.begin() + 656, 0x44);  // placed and sized by the second pass
    EXPECT_EQ(x.image, want);
}

TEST(image, sectors_beyond_the_disk_grow_the_file) {
    expansion x = expand("pass 80 @721 raw 77*128 @1 end");
    ASSERT_EQ(x.result.exit_code, 0);
    bytes want = blank_image(single_density);
    want.resize(single_density_image_size + 128, 0x77);
    EXPECT_EQ(x.image, want);

    expansion far = expand("pass A0 @65535 raw FF*256 @1 end");
    ASSERT_EQ(far.result.exit_code, 0);
    ASSERT_EQ(far.image.size(), 16776336u + 256);
    EXPECT_EQ(testsupport::slice(far.image, 16776336, 256), fill(256, 0xFF));
    EXPECT_EQ(far.image[16776335], 0);
}

// 65535 + 1 wraps to 0, which has no place: nothing is written there and
// the following sector is 1.
TEST(image, current_sector_wraps_in_16_bits) {
    expansion x = expand("pass 80 @65535 raw+ 11*128 raw+ 22*128 raw+ 33*128 end");
    ASSERT_EQ(x.result.exit_code, 0) << x.result.err;
    bytes want = blank_image(single_density);
    put_sector(want, 65535, 128, fill(128, 0x11));
    put_sector(want, 1, 128, fill(128, 0x33));
    EXPECT_EQ(x.image, want);
}

// An archive and a run of sectors many times longer than what the archive's
// and the image's streams buffer: every sector of a double-density disk one
// after another (183,552 bytes written without a seek), then every other
// sector again from the last to the first, each reached by a seek.
TEST(image, archive_and_runs_longer_than_the_stream_buffers) {
    auto content = [](unsigned s, unsigned pass) {
        bytes b(256);
        for (unsigned i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(s * 7 + i * 13 + pass * 101);
        return b;
    };
    bytes want = blank_image(double_density);
    std::string d = "pass 21 @4";
    for (unsigned s = 4; s <= 720; ++s) {
        d += " raw+ " + testsupport::describe(content(s, 1));
        put_sector(want, s, 256, content(s, 1));
    }
    d += " end pass A2 @720";
    for (unsigned s = 720; s >= 4; s -= 2) {
        d += " raw " + testsupport::describe(content(s, 2)) + " @" + std::to_string(s > 4 ? s - 2 : 1);
        put_sector(want, s, 256, content(s, 2));
    }
    d += " end";
    ASSERT_GT(testsupport::build_archive(d).size(), 4u << 16);

    expansion x = expand(d);
    ASSERT_EQ(x.result.exit_code, 0) << x.result.err;
    EXPECT_EQ(x.image, want);
}

}  // namespace
