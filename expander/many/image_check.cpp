#include "many/image_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "atr_image.h"
#include "platform/platform.h"
#include "platform/sparse_files.h"

namespace atrexpand {

namespace {

constexpr std::size_t header_size = atr::header_size;
constexpr std::size_t chunk_size = 1 << 16;

// The sector that holds byte `place` of an image, by the layout rule (the
// bytes behind the last sector count as further sectors).
image_comparison difference_at(std::size_t place, std::uint16_t sector_size) {
    image_comparison c;
    if (place < header_size) {
        c.in_header = true;
        return c;
    }
    c.sector = atr::sector_at(place, sector_size);
    return c;
}

image_comparison read_failure(int err) {
    image_comparison c;
    c.error = err ? err : EIO;
    return c;
}

// The first place in [from, to) where `image` holds a byte other than zero,
// or `to`.
std::size_t first_nonzero(const std::uint8_t* image, std::size_t from, std::size_t to) {
    static const std::uint8_t zeros[4096] = {};
    // Block by block with memcmp, which is fast; byte by byte only in the
    // block that holds a byte other than zero.
    while (from < to) {
        std::size_t n = std::min(sizeof zeros, to - from);
        if (std::memcmp(image + from, zeros, n) != 0) break;
        from += n;
    }
    while (from < to && image[from] == 0) ++from;
    return from;
}

// The first place in [0, n) where a and b differ, or n.
std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    if (std::memcmp(a, b, n) == 0) return n;
    return static_cast<std::size_t>(std::mismatch(a, a + n, b).first - a);
}

struct file_compare {
    int fd;
    const std::uint8_t* image;
    std::size_t common;  // the bytes that both have: the shorter length
    std::unique_ptr<std::uint8_t[]> chunk = std::make_unique<std::uint8_t[]>(chunk_size);
};

// Compares the file's bytes [from, to) with the image's by reading them.
// `differs`: the first place that differs, or `to`. 0, or the errno value
// of a failed seek or read.
int compare_data(file_compare& c, std::size_t from, std::size_t to, std::size_t& differs) {
    differs = to;
    if (from < to)
        if (int err = seek_to(c.fd, static_cast<std::uint32_t>(from))) return err;
    for (std::size_t place = from; place < to;) {
        std::size_t n = 0;
        if (int err = read_some(c.fd, c.chunk.get(), std::min(chunk_size, to - place), n)) return err;
        if (n == 0) {
            differs = place;  // shorter than it said
            return 0;
        }
        if (std::size_t k = first_difference(c.chunk.get(), c.image + place, n); k < n) {
            differs = place + k;
            return 0;
        }
        place += n;
    }
    return 0;
}

// Compares the open file of `length` bytes with the image. The holes read
// as zeros: only the image's bytes there are looked at.
image_comparison compare_open_file(int fd, std::uint64_t length, const std::uint8_t* image, std::size_t image_length,
                                   std::uint16_t sector_size) {
    file_compare c{fd, image, static_cast<std::size_t>(std::min<std::uint64_t>(length, image_length))};
    for (std::size_t place = 0; place < c.common;) {
        auto data = static_cast<std::size_t>(std::min<std::uint64_t>(data_from(fd, place, length), c.common));
        if (std::size_t nonzero = first_nonzero(image, place, data); nonzero < data)
            return difference_at(nonzero, sector_size);
        place = data;
        if (place >= c.common) break;
        auto end = static_cast<std::size_t>(std::min<std::uint64_t>(data_end(fd, place, length), c.common));
        if (end <= place) end = c.common;
        std::size_t differs = end;
        if (int err = compare_data(c, place, end, differs)) return read_failure(err);
        if (differs < end) return difference_at(differs, sector_size);
        place = end;
    }
    if (length != image_length) return difference_at(c.common, sector_size);  // one goes on past the other
    image_comparison equal;
    equal.equal = true;
    return equal;
}

}  // namespace

image_comparison compare_with_file(const std::string& name, const std::uint8_t* image, std::size_t image_length,
                                   std::uint16_t sector_size) {
    bool regular = false;
    if (int err = regular_file(name, regular)) return read_failure(err);
    if (!regular) {
        image_comparison c;
        c.not_a_file = true;
        return c;
    }
    int fd = -1;
    if (int err = open_for_reading(name, fd)) return read_failure(err);
    std::uint64_t length = 0;
    int err = file_length(fd, length);
    image_comparison result = err ? read_failure(err) : compare_open_file(fd, length, image, image_length, sector_size);
    close_file(fd);
    return result;
}

}  // namespace atrexpand
