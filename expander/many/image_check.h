// An existing image compared with the image that its archive gives, so that
// a re-run trusts an image only when it is what its archive gives (a partial
// image, a user's unrelated file and an image of another archive all differ).
#pragma once

#include <cstdint>
#include <string>
#include <cstddef>

namespace atrexpand {

struct image_comparison {
    bool equal = false;
    bool in_header = false;    // the first difference is in the 16-byte header
    bool not_a_file = false;   // it is no regular file (a folder, a named pipe, a device): never read
    std::uint32_t sector = 0;  // else the sector where it is (the file is longer or shorter there too)
    int error = 0;             // the file could not be read: neither equal nor known to differ
};

// Compares the file `name` byte for byte with `image`, an image of a disk
// with `sector_size`-byte sectors, reading the file only as far as the
// first difference.
image_comparison compare_with_file(const std::string& name, const std::uint8_t* image, std::size_t length,
                                   std::uint16_t sector_size);

}  // namespace atrexpand
