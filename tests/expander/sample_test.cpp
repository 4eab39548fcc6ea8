// The sample archive shipped with the project: it is what its description
// says, and it expands into the image that the description gives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// The image that samples/sample.txt describes, sector by sector, each made
// from its block's words by hand: what every encoding leaves in the sector.
bytes sample_image() {
    bytes image = blank_image(single_density);
    auto put = [&](unsigned s, const bytes& data) {
        ASSERT_EQ(data.size(), 128u) << "sector " << s;
        put_sector(image, s, 128, data);
    };
    put(1, cat({to_bytes("SAMPLE DISK"), fill(117, 0)}));                          // raw
    put(2, cat({to_bytes("orld!"), fill(123, 0x20)}));                              // head: 5 bytes reversed, blanks
    const bytes hello = cat({to_bytes("Hello"), fill(123, '.')});                   // runs: copy to 5, fill with dots
    put(3, hello);
    const bytes hello_1234 = cat({slice(hello, 0, 124), to_bytes("1234")});         // tail from 7C
    put(4, hello_1234);
    put(5, hello_1234);                                                             // repeat
    put(6, hello_1234);                                                             // repeat
    put(20, cat({{0x03, 0x02, 0x01}, fill(125, 0xAA)}));                            // head: 3 bytes reversed
    const bytes halves = cat({fill(64, 0x55), fill(64, 0x66)});                     // runs: empty copies, two fills
    put(21, halves);
    put(22, halves);                                                                // tail from 0: unchanged
    bytes counting(128);
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
    put(23, counting);                                                              // raw 00+128
    const bytes entry = cat({{0x42, 0x01, 0x00, 0x04, 0x00}, to_bytes("SAMPLE  TXT"), fill(112, 0)});
    put(361, entry);                                                                // pass 2: raw
    put(362, entry);                                                                // repeat
    return image;
}

TEST(sample, archive_matches_its_description_and_expands_to_the_image_it_describes) {
    std::ifstream in(std::string(SOURCE_DIR) + "/samples/sample.txt");
    std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"), build_archive(description));

    const bytes want = sample_image();
    ASSERT_EQ(want.size(), single_density_image_size);
    temp_dir dir;
    run_result r = run(ATREXPAND_PATH, {"-q", std::string(SOURCE_DIR) + "/samples/sample.dcm", dir.file("s.atr")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const bytes image = read_file(dir.file("s.atr"));
    EXPECT_TRUE(same_image(image, want));
    for (unsigned s = 1; s <= single_density.sector_count; ++s)
        if (sector(image, s, 128) != sector(want, s, 128)) {
            ADD_FAILURE() << "sector " << s << " differs from the description's";
            break;
        }
}

}  // namespace
