// The disk image that fuzz_dos2_directory reads, from the fuzzer's bytes in
// one of two forms:
//   - raw: bytes starting with 0x96 are the image itself, whole;
//   - sparse: any other first byte, then the image's 16-byte header, then a
//     word (low byte first) giving the length of the rest of the image in
//     16-byte units (at most 1 MB), then sector pieces up to the end: a
//     sector number word, a length byte n (0 for 256) and n bytes, written where the
//     header's sector size puts that sector (n may run past it), cut where
//     the image ends. Missing bytes are zero.
// The sparse form lets a few bytes shape a large disk (the directory lies
// 46 KB into a single-density disk, 93 KB into a double-density one), so
// that mutations land on the sectors that the reader looks at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

inline constexpr std::uint8_t dos2_sparse_form = 0x01;

inline std::size_t dos2_sector_place(unsigned s, unsigned sector_size) {
    if (s == 0) return 16;
    return s < 4 || sector_size != 256 ? 16 + 128 * std::size_t{s - 1} : 16 + 384 + 256 * std::size_t{s - 4};
}

inline constexpr std::size_t dos2_largest_sparse_image = 16 + 16 * std::size_t{65535};

// Writes the image of sparse-form bytes (data[0] is the form byte) into
// `image`, which holds dos2_largest_sparse_image bytes; returns its length.
inline std::size_t dos2_sparse_image(const std::uint8_t* data, std::size_t size, std::uint8_t* image) {
    std::size_t at = 1;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    std::uint8_t header[16];
    for (std::uint8_t& b : header) b = static_cast<std::uint8_t>(next());
    std::size_t length = next();
    length = 16 + 16 * (length | std::size_t{next()} << 8);
    std::memset(image, 0, length);
    std::memcpy(image, header, 16);
    unsigned sector_size = header[4] | header[5] << 8;
    while (at < size) {
        unsigned s = next();
        s |= next() << 8;
        std::size_t n = next();
        if (n == 0) n = 256;
        n = std::min(n, size - at);
        std::size_t place = dos2_sector_place(s, sector_size);
        if (place < length) std::memcpy(image + place, data + at, std::min(n, length - place));
        at += n;
    }
    return length;
}

// The sparse form of an image of at most 1 MB after its header: its header,
// its length, and every sector that holds a byte other than zero, cut after
// its last such byte.
inline std::vector<std::uint8_t> dos2_sparse_form_of(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> out{dos2_sparse_form};
    out.insert(out.end(), image.begin(), image.begin() + 16);
    std::size_t units = (image.size() - 16) / 16;
    out.push_back(static_cast<std::uint8_t>(units));
    out.push_back(static_cast<std::uint8_t>(units >> 8));
    unsigned sector_size = image[4] | image[5] << 8;
    for (unsigned s = 1; s <= 65535; ++s) {
        std::size_t place = dos2_sector_place(s, sector_size);
        if (place >= image.size()) break;
        std::size_t end = std::min(image.size(), place + (s < 4 || sector_size != 256 ? 128 : 256));
        std::size_t last = end;
        while (last > place && image[last - 1] == 0) --last;
        if (last == place) continue;
        out.push_back(static_cast<std::uint8_t>(s));
        out.push_back(static_cast<std::uint8_t>(s >> 8));
        out.push_back(static_cast<std::uint8_t>(last - place));
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(place),
                   image.begin() + static_cast<std::ptrdiff_t>(last));
    }
    return out;
}

}  // namespace fuzz
