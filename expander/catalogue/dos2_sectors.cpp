/*
 * Works out a disk's geometry from the image header and finds the bytes of single sectors.
 * dos2_disk_of comes first and fixes the sector count and the end of the readable data;
 * dos2_sector then checks each request against both and returns a view into the image, which must
 * outlive it.
 */
#include "dos2_sectors.h"

#include <algorithm>

#include "atr_image.h"

namespace atrexpand {

std::optional<dos2_disk_bytes> dos2_disk_of(std::span<const std::uint8_t> image) {
    // The size is tested first, so the header reads here and below stay inside the span.
    if (image.size() < atr::header_size || image[0] != atr::signature_low || image[1] != atr::signature_high)
        return std::nullopt;
    dos2_disk_bytes d;
    d.image = image;
    d.sector_size = dos2_word(&image[atr::sector_size_offset]);
    if (d.sector_size != 128 && d.sector_size != 256) return std::nullopt;
    std::uint64_t area = (std::uint64_t{dos2_word(&image[atr::paragraphs_high_offset])} << 16 |
                          dos2_word(&image[atr::paragraphs_low_offset])) *
                         atr::paragraph_size;
    constexpr std::uint64_t short_area = std::uint64_t{atr::short_sector_size} * atr::short_sectors;
    // With 256-byte sectors, an area of 184320 divides evenly into 720. One of 183936 does not: 3
    // boot sectors plus 183552 / 256 = 717 also make 720. An area of 256 holds only boot sectors,
    // so it counts 2.
    std::uint64_t sectors = area % d.sector_size == 0 || area <= short_area
                                ? area / (area <= short_area ? atr::short_sector_size : d.sector_size)
                                : atr::short_sectors + (area - short_area) / d.sector_size;
    d.sector_count = static_cast<unsigned>(std::min<std::uint64_t>(sectors, dos2_largest_sector_count));
    d.data_end = atr::header_size + std::min<std::uint64_t>(area, image.size() - atr::header_size);
    return d;
}

std::span<const std::uint8_t> dos2_sector(const dos2_disk_bytes& d, unsigned s) {
    if (s == 0 || s > d.sector_count) return {};
    std::uint64_t length = atr::sector_length(s, d.sector_size);
    std::uint64_t place = atr::sector_place(s, d.sector_size);
    // A sector cut off by the end of the data counts as missing as a whole.
    if (place + length > d.data_end) return {};
    return d.image.subspan(static_cast<std::size_t>(place), static_cast<std::size_t>(length));
}

}  // namespace atrexpand
