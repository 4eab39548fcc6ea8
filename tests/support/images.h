// Disk images as both programs write them, for tests to build the image a
// run must leave and to compare with it. An image is a 16-byte header and
// the sector area behind it, sector_count × sector_size bytes long, in which
// sectors 1-3 take 128 bytes on every disk and every later sector the
// disk's sector size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive_builder.h"

namespace testsupport {

struct disk_layout {
    unsigned sector_count;
    unsigned sector_size;
};

inline constexpr disk_layout single_density{720, 128};
inline constexpr disk_layout double_density{720, 256};
inline constexpr disk_layout enhanced_density{1040, 128};

inline constexpr std::size_t image_header_size = 16;

constexpr std::size_t image_size(disk_layout d) {
    return image_header_size + std::size_t{d.sector_count} * d.sector_size;
}
inline constexpr std::size_t single_density_image_size = image_size(single_density);
inline constexpr std::size_t double_density_image_size = image_size(double_density);
inline constexpr std::size_t enhanced_density_image_size = image_size(enhanced_density);

// The sector area's length in 16-byte paragraphs, as a header gives it.
constexpr std::uint32_t paragraphs_of(disk_layout d) { return d.sector_count * d.sector_size / 16; }

// The header: 96 02, the paragraphs' low word, the sector size, the
// paragraphs' high word, then zeros.
bytes atr_header(disk_layout d, std::uint32_t paragraphs);
inline bytes atr_header(disk_layout d) { return atr_header(d, paragraphs_of(d)); }

// The image of a disk with no sector written: its header, then zeros.
bytes blank_image(disk_layout d, std::uint32_t paragraphs);
inline bytes blank_image(disk_layout d) { return blank_image(d, paragraphs_of(d)); }

// Where sector s lies in an image and how long it is there.
std::size_t sector_place(unsigned s, unsigned sector_size);
std::size_t sector_length(unsigned s, unsigned sector_size);
// Sector s's bytes in `image`.
bytes sector(const bytes& image, unsigned s, unsigned sector_size);

// Puts `data` into `image` at `offset`, or at sector s's place; the image
// grows (with zeros) where the data reaches beyond its end.
void put(bytes& image, std::size_t offset, const bytes& data);
void put_sector(bytes& image, unsigned s, unsigned sector_size, const bytes& data);

// Equal images; otherwise the sizes or the first offset where they differ,
// instead of two images' bytes.
::testing::AssertionResult same_image(const bytes& got, const bytes& want);

}  // namespace testsupport
