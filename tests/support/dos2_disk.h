// Builds disk images in the DOS 2 layout, for the tests of the directory
// reader and for its fuzz seeds: an image header and a zero-filled sector
// area, then a VTOC at sector 360, directory entries (16 bytes: flags,
// sector count, first sector, 8+3 name padded with blanks, in the first
// 128 bytes of each directory sector), a DOS 2.5 second VTOC at 1024, and
// files: their bytes along a chain of sectors of the test's choosing, each
// sector of n bytes ending in the file number and the link (6 and 10 bits,
// or a 16-bit link high byte first for a MyDOS file flagged 0x04) and the
// count of bytes in use. Written from the description alone, apart from the
// program's readers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "archive_builder.h"

namespace testsupport {

struct dos2_disk {
    unsigned sector_count = 0;
    unsigned sector_size = 0;
    bytes image;  // the header and every sector

    // A blank disk: its header and zero sectors. The sector area is the
    // sectors' own bytes (sectors 1-3 in 128 bytes each), or with
    // `full_area` sector_count x sector_size, the area of the images that
    // the programs write, whose last 384 bytes on 256-byte sectors belong
    // to no sector.
    dos2_disk(unsigned sector_count, unsigned sector_size, bool full_area = false);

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

    // A file: entry `index` of `directory` with `flags` and the chain's
    // length as its sector count, and `contents` along `chain`, up to
    // `per_sector` bytes in each sector (0: all n-3 it can hold); sectors
    // past the contents hold none. The last sector links to 0.
    dos2_disk& file(unsigned directory, unsigned index, std::uint8_t flags, std::string_view name,
                    std::string_view extension, const bytes& contents, const std::vector<unsigned>& chain,
                    unsigned per_sector = 0);
    // The last three bytes of sector s: file number, link, count in use.
    dos2_disk& link(unsigned s, unsigned number, unsigned next, unsigned in_use, bool long_link = false);
};

// Flags of directory entries.
namespace dos2_flags {
inline constexpr std::uint8_t file = 0x42;  // in use, a DOS 2 file
inline constexpr std::uint8_t folder = 0x10;
inline constexpr std::uint8_t deleted = 0x80;
}  // namespace dos2_flags

// Sectors first, first + 1, ..., `count` of them.
std::vector<unsigned> sector_run(unsigned first, unsigned count);
// The sectors a file of `size` bytes fills on sectors of `sector_size`
// (at least one, as DOS gives an empty file).
unsigned sectors_for(std::size_t size, unsigned sector_size);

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
