#include "many/image_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace atrexpand {

namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t chunk_size = 1 << 16;

// The sector that holds byte `place` of an image, by the layout rule (the
// bytes behind the last sector count as further sectors).
image_comparison difference_at(std::size_t place, std::uint16_t sector_size) {
    image_comparison c;
    if (place < header_size) {
        c.in_header = true;
        return c;
    }
    std::size_t offset = place - header_size;
    c.sector = static_cast<std::uint32_t>(sector_size == 128 || offset < 384 ? offset / 128 + 1
                                                                            : 4 + (offset - 384) / 256);
    return c;
}

}  // namespace

image_comparison compare_with_file(const std::string& name, const std::vector<std::uint8_t>& image,
                                   std::uint16_t sector_size) {
    int fd = open_for_reading(name);
    if (fd < 0) return image_comparison{false, false, 0, errno ? errno : EIO};
    auto chunk = std::make_unique<std::uint8_t[]>(chunk_size);
    std::size_t place = 0;
    image_comparison result;
    for (;;) {
        long got = read_some(fd, chunk.get(), chunk_size);
        if (got < 0) {
            result = image_comparison{false, false, 0, errno ? errno : EIO};
            break;
        }
        std::size_t n = static_cast<std::size_t>(got);
        std::size_t common = place < image.size() ? std::min(n, image.size() - place) : 0;
        auto mismatch = std::mismatch(chunk.get(), chunk.get() + common, image.data() + place);
        if (mismatch.first != chunk.get() + common || (n > common)) {
            // A byte differs, or the file goes on past the image.
            result = difference_at(place + static_cast<std::size_t>(mismatch.first - chunk.get()), sector_size);
            break;
        }
        place += n;
        if (n == 0) {
            if (place == image.size())
                result.equal = true;
            else
                result = difference_at(place, sector_size);  // the file ends before the image
            break;
        }
    }
    close_file(fd);
    return result;
}

}  // namespace atrexpand
