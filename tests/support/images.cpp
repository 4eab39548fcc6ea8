/*
 * Builds expected disk images and compares them with real ones. Sector access goes through
 * sector_place and sector_length, so reading and writing agree on where the short first sectors
 * end. Reading past the end of an image gives fewer bytes, whereas writing there enlarges it.
 */
#include "images.h"

#include <algorithm>

#include "files.h"

namespace testsupport {

bytes atr_header(disk_layout d, std::uint32_t paragraphs) {
    bytes h(image_header_size, 0);
    h[0] = 0x96;
    h[1] = 0x02;
    // Low byte first: single density has 5760 paragraphs, 0x1680, stored as 80 16.
    h[2] = static_cast<std::uint8_t>(paragraphs & 0xFF);
    h[3] = static_cast<std::uint8_t>((paragraphs >> 8) & 0xFF);
    h[4] = static_cast<std::uint8_t>(d.sector_size & 0xFF);
    h[5] = static_cast<std::uint8_t>((d.sector_size >> 8) & 0xFF);
    h[6] = static_cast<std::uint8_t>((paragraphs >> 16) & 0xFF);
    h[7] = static_cast<std::uint8_t>((paragraphs >> 24) & 0xFF);
    return h;
}

bytes blank_image(disk_layout d, std::uint32_t paragraphs) {
    bytes image = atr_header(d, paragraphs);
    // Resizing keeps the header and fills only what follows it.
    image.resize(image_size(d), 0);
    return image;
}

std::size_t sector_place(unsigned s, unsigned sector_size) {
    // Sectors count from 1 and s is not checked. With 256-byte sectors, sector 5 starts at 400 +
    // 256 = 656.
    return s < 4 || sector_size == 128 ? 16 + 128 * (std::size_t{s} - 1) : 16 + 384 + std::size_t{sector_size} * (s - 4);
}

std::size_t sector_length(unsigned s, unsigned sector_size) { return s < 4 ? 128 : sector_size; }

bytes sector(const bytes& image, unsigned s, unsigned sector_size) {
    return slice(image, sector_place(s, sector_size), sector_length(s, sector_size));
}

void put(bytes& image, std::size_t offset, const bytes& data) {
    // Grown before the copy, which needs the whole target range to exist.
    if (offset + data.size() > image.size()) image.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void put_sector(bytes& image, unsigned s, unsigned sector_size, const bytes& data) {
    put(image, sector_place(s, sector_size), data);
}

::testing::AssertionResult same_image(const bytes& got, const bytes& want) {
    // Sizes must match first, because mismatch below reads as many bytes from want as got has.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "image has " << got.size() << " bytes, expected " << want.size();
    auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
    if (g != got.end())
        return ::testing::AssertionFailure() << "image differs at offset " << (g - got.begin()) << ": " << int(*g)
                                             << ", expected " << int(*w);
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
