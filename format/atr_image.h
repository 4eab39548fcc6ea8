// The image's layout: a 16-byte header, then every sector of the disk at
// its place. Sectors 1-3 of a disk with 256-byte sectors are stored in 128
// bytes each. Named once, for every reader and writer of images.
#pragma once

#include <cstdint>

namespace atr {

inline constexpr std::uint32_t header_size = 16;

// The header's fields, little-endian words at these offsets.
inline constexpr std::uint16_t signature = 0x0296;
inline constexpr std::uint8_t signature_low = 0x96, signature_high = 0x02;
inline constexpr unsigned signature_offset = 0;
inline constexpr unsigned paragraphs_low_offset = 2;   // the sector area in 16-byte paragraphs, low word
inline constexpr unsigned sector_size_offset = 4;
inline constexpr unsigned paragraphs_high_offset = 6;  // and its high word
inline constexpr unsigned paragraph_size = 16;

inline constexpr std::uint32_t short_sector_size = 128;
inline constexpr unsigned short_sectors = 3;  // the boot sectors, short on every density

// The place of sector `s` (counted from 1) in an image of `sector_size`.
constexpr std::uint64_t sector_place(std::uint32_t s, std::uint32_t sector_size) {
    return s <= short_sectors || sector_size == short_sector_size
               ? header_size + std::uint64_t{short_sector_size} * (s - 1)
               : header_size + std::uint64_t{short_sector_size} * short_sectors +
                     std::uint64_t{sector_size} * (s - 1 - short_sectors);
}

// The length of sector `s` in an image of `sector_size`.
constexpr std::uint32_t sector_length(std::uint32_t s, std::uint32_t sector_size) {
    return s <= short_sectors ? short_sector_size : sector_size;
}

// The sector that holds byte `place` of the sector area (place >= header_size);
// bytes behind the last sector count as further sectors.
constexpr std::uint32_t sector_at(std::uint64_t place, std::uint32_t sector_size) {
    std::uint64_t offset = place - header_size;
    std::uint64_t short_area = std::uint64_t{short_sector_size} * short_sectors;
    return static_cast<std::uint32_t>(sector_size == short_sector_size || offset < short_area
                                          ? offset / short_sector_size + 1
                                          : short_sectors + 1 + (offset - short_area) / sector_size);
}

static_assert(sector_place(1, 256) == 16 && sector_place(4, 256) == 400 && sector_place(4, 128) == 400 &&
              sector_place(5, 256) == 656 && sector_at(400, 256) == 4 && sector_at(655, 256) == 4);

}  // namespace atr
