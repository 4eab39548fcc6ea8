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
    if (x.image_exists) x.image = testsupport::read_file(dir.file("a.atr"));
    return x;
}

expansion expand(const std::string& description, const std::vector<std::string>& args) {
    testsupport::temp_dir dir;
    return expand_in(dir, description, args);
}

std::size_t sector_place(unsigned s, unsigned sector_size) {
    return s < 4 || sector_size == 128 ? 16 + 128 * (s - 1) : 16 + 384 + 256 * (s - 4);
}

std::size_t sector_length(unsigned s, unsigned sector_size) { return s < 4 ? 128 : sector_size; }

bytes sector(const bytes& image, unsigned s, unsigned sector_size) {
    return testsupport::slice(image, sector_place(s, sector_size), sector_length(s, sector_size));
}

bytes atr_header(unsigned sector_count, unsigned sector_size) {
    unsigned long paragraphs = static_cast<unsigned long>(sector_count) * sector_size / 16;
    bytes h(16, 0);
    h[0] = 0x96;
    h[1] = 0x02;
    h[2] = static_cast<std::uint8_t>(paragraphs & 0xFF);
    h[3] = static_cast<std::uint8_t>((paragraphs >> 8) & 0xFF);
    h[4] = static_cast<std::uint8_t>(sector_size & 0xFF);
    h[5] = static_cast<std::uint8_t>(sector_size >> 8);
    h[6] = static_cast<std::uint8_t>((paragraphs >> 16) & 0xFF);
    h[7] = static_cast<std::uint8_t>((paragraphs >> 24) & 0xFF);
    return h;
}

bytes empty_image(unsigned density_code) {
    unsigned count = density_code == 4 ? 1040 : 720;
    unsigned size = density_code == 2 ? 256 : 128;
    bytes b = atr_header(count, size);
    b.resize(16 + count * size, 0);
    return b;
}

std::string numbered_sectors(unsigned n) {
    std::string d = "pass 80 @1";
    char block[32];
    for (unsigned s = 1; s <= n; ++s) {
        std::snprintf(block, sizeof block, " raw+ %02X+128", s % 256);
        d += block;
    }
    return d + " end";
}

bytes fill(std::size_t n, std::uint8_t b) { return bytes(n, b); }

void put_sector(bytes& image, unsigned s, unsigned sector_size, const bytes& data) {
    std::size_t place = sector_place(s, sector_size);
    if (place + data.size() > image.size()) image.resize(place + data.size(), 0);
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(place));
}

}  // namespace expander_test
