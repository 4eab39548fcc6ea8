// The partition file: its fixed headers, the zero fill, and each sector's place.
#pragma once

#include <array>
#include <cstdint>

#include "atr_image.h"
#include "decoding/converter.h"

namespace partconv {

using partition_header = std::array<std::uint8_t, atr::header_size>;

// Magic word 0x0296, paragraphs of the sector area (low word), sector size,
// paragraphs (high word), eight reserved bytes.
inline constexpr partition_header single_density_header = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
inline constexpr partition_header double_density_header = {0x96, 0x02, 0x00, 0x2D, 0x00, 0x01};
// 0x2300 paragraphs, room for 1,120 sectors, though the disk has 1,040.
inline constexpr partition_header enhanced_density_header = {0x96, 0x02, 0x00, 0x23, 0x80, 0x00};

// Makes the image for a disk of this density code: writes its header, prints
// the density's line, sets sector_size and sector_count and writes the zero
// fill of the sector area. A code of no density prints "Error: bad disk
// type" and stops the run with exit code 1 before anything is written.
[[nodiscard]] bool create_image(converter& st, std::uint8_t density_code);

// Writes the sector's first 128 or 256 bytes at its place in the image, or
// nothing for a sector the image has no place for.
[[nodiscard]] bool write_sector(converter& st, const std::array<std::uint8_t, 256>& bytes, std::uint16_t number);

}  // namespace partconv
