// Builds disk images in the DOS 2 layout, for the tests of the directory
// reader and for its fuzz seeds: an image header and a zero-filled sector
// area, then a VTOC at sector 360, directory entries (16 bytes: flags,
// sector count, first sector, 8+3 name padded with blanks, in the first
// 128 bytes of each directory sector) and a DOS 2.5 second VTOC at 1024.
// Only the directory's structures are written, never the files' data.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive_builder.h"

namespace testsupport {

struct dos2_disk {
    unsigned sector_count = 0;
    unsigned sector_size = 0;
    bytes image;  // the header and every sector

    // A blank disk: its header and zero sectors.
    dos2_disk(unsigned sector_count, unsigned sector_size);

    // Sector s (1 to sector_count): its place in `image` and its length.
    std::size_t place(unsigned s) const;
    std::size_t length(unsigned s) const;
    std::uint8_t* sector(unsigned s);

    // The VTOC's DOS code and counts of sectors and of free sectors.
    dos2_disk& vtoc(unsigned dos_code, unsigned total, unsigned free);
    // Entry `index` (0-63) of the directory whose first sector is
    // `directory` (361 for the main one).
    dos2_disk& entry(unsigned directory, unsigned index, std::uint8_t flags, std::string_view name,
                     std::string_view extension, unsigned sectors, unsigned first_sector);
    // The second VTOC: `marked` sectors from 720 on free in its bitmap,
    // and `count` as its count of free sectors.
    dos2_disk& second_vtoc(unsigned marked, unsigned count);
};

// Freshly formatted disks, with an empty directory: DOS 2.0S single density
// (707 sectors, all free), DOS 2.5 enhanced density (1010 sectors: 707
// below 720 and 303 counted by the second VTOC) and MyDOS double density
// (708 sectors).
dos2_disk dos20_single_density();
dos2_disk dos25_enhanced_density();
dos2_disk mydos_double_density();

// An archive that gives `disk`'s image: one pass of raw blocks, one for
// every sector that holds a byte other than zero.
bytes archive_of(const dos2_disk& disk);

}  // namespace testsupport
