// The DOS directory of a disk image in the DOS 2 layout (Atari DOS 2.0S,
// DOS 2.5, MyDOS), read from the image's bytes in memory.
//
// The image and its sectors: dos2_sectors.h (the sector count is the
// header's area divided by the sector size: a double-density disk has 720).
//
// A disk holds a DOS 2 directory when all of these hold:
//   - the VTOC (sector 360) can be read, its DOS code (byte 0) is 1 to 4
//     (2 on the disks of DOS 2.0S and DOS 2.5), its count of sectors
//     (bytes 1-2) is 1 to the disk's sector count, and its count of free
//     sectors (bytes 3-4) is no more than that;
//   - the main directory (sectors 361-368, the first 128 bytes of each:
//     eight 16-byte entries) can be read and is well-formed.
// A directory is well-formed when every entry before its end (the first
// entry whose flags byte is 0, or the 64th) is either deleted (flag 0x80)
// or live (flag 0x40 in use, 0x10 MyDOS folder, or 0x03, the open bit and
// the DOS 2 bit that DOS 2.5 gives a file reaching above sector 719) with
// a first sector of 1 to the disk's sector count and a sector count no
// more than the disk's.
// Any other entry (a flags byte with none of those bits) spoils it. A blank
// disk (VTOC code 0) and a disk that only boots (no VTOC and directory of
// this shape) hold none.
//
// The free count is the VTOC's, plus, on a disk of 128-byte sectors, the
// count of a DOS 2.5 second VTOC at sector 1024 (bytes 122-123, the free
// sectors from 720 to 1023) when the VTOC's code is 2 and that count equals
// the number of free sectors that its bitmap for those sectors (bytes
// 84-121, a set bit for a free sector) marks.
//
// A MyDOS folder's entries are the eight sectors from its first sector on,
// read by the same rule. A folder whose sectors lie outside the disk or
// cannot be read, or whose directory is not well-formed, is listed without
// its files; so is one whose directory has been listed already (a loop to
// itself or an ancestor, or a second entry for one directory), and one
// nested deeper than dos2_max_depth. At most dos2_max_entries entries are
// listed in all; the listing stops there and says so.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace atrexpand {

// The bits of an entry's flags byte.
inline constexpr std::uint8_t dos2_open_for_writing = 0x01;
inline constexpr std::uint8_t dos2_dos2_file = 0x02;
inline constexpr std::uint8_t dos2_long_links = 0x04;  // MyDOS: 16-bit sector links, no file number
inline constexpr std::uint8_t dos2_folder = 0x10;      // MyDOS
inline constexpr std::uint8_t dos2_locked = 0x20;
inline constexpr std::uint8_t dos2_in_use = 0x40;
inline constexpr std::uint8_t dos2_deleted = 0x80;
// DOS 2.5 marks a file that reaches above sector 719 open for writing in
// place of in use, so that DOS 2.0 leaves it alone.
inline constexpr std::uint8_t dos2_open_dos2_file = dos2_open_for_writing | dos2_dos2_file;

// Folders below the main directory that are read (the main directory's
// folders are at depth 1), and the entries listed in all.
inline constexpr unsigned dos2_max_depth = 16;
inline constexpr unsigned dos2_max_entries = 4096;

// What became of a folder's own directory.
enum class dos2_folder_state {
    listed,      // its files are read (or it is not a folder)
    unreadable,  // its sectors are outside the disk or missing, or it is not well-formed
    repeated,    // its directory is listed already: a loop, or a second entry for it
    too_deep,    // nested deeper than dos2_max_depth
};

struct dos2_file {
    std::string name;       // the entry's 8 bytes, trailing blanks cut, other bytes as they are
    std::string extension;  // the entry's 3 bytes, the same way
    std::uint8_t flags = 0;      // the raw flags byte
    unsigned sectors = 0;        // the entry's sector count
    unsigned first_sector = 0;
    unsigned number = 0;         // the entry's place in its directory, 0-63: its sectors' file number
    bool locked = false;            // flag 0x20
    bool open_for_writing = false;  // flag 0x01
    bool is_folder = false;         // flag 0x10
    dos2_folder_state folder_state = dos2_folder_state::listed;
    std::vector<dos2_file> files;  // a folder's, in directory order
};

struct dos2_directory {
    std::vector<dos2_file> files;  // the main directory's, in directory order
    unsigned free_sectors = 0;     // the VTOC's count, plus a DOS 2.5 second VTOC's
    unsigned total_sectors = 0;    // the VTOC's count of sectors
    unsigned dos_code = 0;         // the VTOC's byte 0
    bool truncated = false;        // dos2_max_entries were listed and more remain
};

// The directory of the image (the whole file: header and sectors), or none
// when the image is no disk image or its disk holds no DOS 2 directory by
// the rule above. Reads only within the span, copies none of it, and takes
// time bounded by dos2_max_entries whatever the bytes.
std::optional<dos2_directory> read_dos2_directory(std::span<const std::uint8_t> image);

// The lines of a listing of the directory, each without a line end: per
// entry, in directory order with a folder's files after it and indented two
// more, a line of two blanks, '*' for a locked entry or a blank, the name
// padded to 8, a blank, the extension padded to 3, a blank and the sector
// count as at least three digits; then " (folder)" for a folder (" (folder,
// unreadable)", " (folder, listed above)" or " (folder, too deep)" where
// its files are not listed), and " (open)" for an entry open for writing.
// In names and extensions, bytes outside 0x20-0x7E and the backslash are
// shown as \xNN (two upper-case hex digits), so that every line is one line
// of printable ASCII. Then, when the listing was cut short, the line
// "  (listing stops after 4096 entries)", and last "N files, M free
// sectors", N counting the entries that are not folders, at every depth,
// with "file" and "sector" for 1.
std::vector<std::string> dos2_listing_lines(const dos2_directory& directory);

}  // namespace atrexpand
