// The sectors of a disk image in memory, for the readers of its DOS 2 file
// system: the disk that the header and the image's length make, and the
// bytes of one sector.
//
// The sector count: the header's sector area divided by the sector size
// when it divides evenly (an area of count x size; on 256-byte sectors its
// last 384 bytes belong to no sector, the three boot sectors being 128
// bytes), else the count of whole sectors that the layout fits in the area;
// at most 65535. A sector can be read only when all of its bytes lie both
// within the area and within the image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace atrexpand {

inline constexpr unsigned dos2_largest_sector_count = 65535;

struct dos2_disk_bytes {
    std::span<const std::uint8_t> image;
    unsigned sector_size = 0;    // 128 or 256
    unsigned sector_count = 0;   // by the header's area, at most 65535
    std::uint64_t data_end = 0;  // end of the readable bytes: the area and the image's length
};

// The disk, or none when the bytes are no disk image (no signature, a
// sector size other than 128 or 256).
std::optional<dos2_disk_bytes> dos2_disk_of(std::span<const std::uint8_t> image);

// Sector s's bytes, or an empty span where any of them is missing.
std::span<const std::uint8_t> dos2_sector(const dos2_disk_bytes& d, unsigned s);

inline unsigned dos2_word(const std::uint8_t* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }

}  // namespace atrexpand
