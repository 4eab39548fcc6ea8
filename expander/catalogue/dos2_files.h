// The files of a DOS 2 file system (DOS 2.0S, DOS 2.0D, DOS 2.5, MyDOS),
// read along their sector chains from an image in memory.
//
// A file is the chain of sectors from its entry's first sector. The last
// three bytes of each sector of n bytes hold the file's number (the top 6
// bits of byte n-3: the entry's place in its directory), the next sector
// (the low 2 bits of byte n-3, then byte n-2: 10 bits; 0 ends the chain)
// and the count of bytes in use (byte n-1, at most n-3). A MyDOS entry
// flagged for 16-bit links (0x04) has no file number: bytes n-3 and n-2 are
// the next sector, high byte first. The file's bytes are the bytes in use
// of each sector, in order.
//
// A chain that does not hold together is damage, and the file has no bytes:
// the first fault along the chain is told, with the sector where it shows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dos2_directory.h"

namespace atrexpand {

enum class dos2_damage : std::uint8_t {
    none,
    link_outside_disk,  // a first sector or link past the disk's last sector
    sector_missing,     // a sector the image lacks, or the archive did not store
    loop,               // the chain comes back to a sector of its own
    wrong_file_number,  // a sector whose file number is not the entry's
    count_too_large,    // a sector whose count of bytes in use exceeds n-3
    chain_too_long,     // more sectors than the entry counts
    chain_too_short,    // fewer sectors than the entry counts
    shared_sector,      // a sector already read along another file's chain
};

struct dos2_file_contents {
    dos2_damage damage = dos2_damage::none;
    unsigned damaged_sector = 0;  // where the damage shows (0 for a chain too short)
    std::vector<std::uint8_t> bytes;  // the file's bytes; empty when damaged
};

// The sectors an archive stored, by sector number (index 0 unused): a
// sector outside it, or marked false, is missing. An empty set stands for
// an image whose every sector is there.
using dos2_stored_sectors = std::vector<bool>;

// The sectors read along the chains of one disk's files so far, each with
// the file that read it (0: none). Kept from file to file of a disk, it
// tells a loop from a sector that two files share, and bounds the work for
// the whole disk by its sector count and its count of files.
struct dos2_chain_owners {
    std::vector<std::uint32_t> owner;  // by sector number
    std::uint32_t files = 0;           // the files read so far
};

// The contents of the entry `file` (not a folder) of the image's DOS 2
// file system. With `owners`, a sector that an earlier file's chain took
// is damage; without, only the file's own chain counts. Reads only within
// the image, and takes time bounded by the disk's sector count.
[[nodiscard]] dos2_file_contents read_dos2_file(std::span<const std::uint8_t> image, const dos2_file& file,
                                                const dos2_stored_sectors& stored = {},
                                                dos2_chain_owners* owners = nullptr);

// Text for a damage kind, without the sector: "a link outside the disk",
// "a sector missing", "a loop", "a sector of another file", "a count of
// bytes too large", "a chain longer than its entry", "a chain shorter
// than its entry", "a sector of another file's chain"; "" for none.
const char* dos2_damage_text(dos2_damage damage);

// A short name for a damage kind, for JSON: "link_outside_disk" and so
// on, the enumerator's name; "" for none.
const char* dos2_damage_kind(dos2_damage damage);

}  // namespace atrexpand
