/*
 * Writes a described archive to disk, runs the program on it and gathers its result and image,
 * while the two numbered_sectors functions build a description and its expected image that must
 * change together.
 */
#include "expander_test_support.h"

#include <cstdio>
#include <stdexcept>

namespace expander_test {

expansion expand_in(const testsupport::temp_dir& dir, const std::string& description,
                    const std::vector<std::string>& args) {
    testsupport::write_file(dir.file("a.dcm"), testsupport::build_archive(description));
    expansion x;
    x.result = testsupport::run(ATREXPAND_PATH, args, dir.path);
    x.image_exists = testsupport::exists(dir.file("a.atr"));
    // A run that leaves no image is no error here: image stays empty and the test judges by
    // image_exists.
    if (x.image_exists) x.image = testsupport::read_file(dir.file("a.atr"));
    return x;
}

expansion expand(const std::string& description, const std::vector<std::string>& args) {
    testsupport::temp_dir dir;
    return expand_in(dir, description, args);
}

std::string numbered_sectors(unsigned n) {
    std::string d = "pass 80 @1";
    char block[32];
    for (unsigned s = 1; s <= n; ++s) {
        // Sector 256 starts at 00 and 257 at 01, so the value keeps to two hex digits.
        std::snprintf(block, sizeof block, " raw+ %02X+128", s % 256);
        d += block;
    }
    return d + " end";
}

bytes numbered_sectors_image(unsigned n) {
    bytes image = blank_image(single_density);
    for (unsigned s = 1; s <= n; ++s) {
        bytes data(128);
        for (unsigned i = 0; i < 128; ++i) data[i] = static_cast<std::uint8_t>(s + i);
        put_sector(image, s, 128, data);
    }
    return image;
}

bytes fill(std::size_t n, std::uint8_t b) { return bytes(n, b); }

}  // namespace expander_test
