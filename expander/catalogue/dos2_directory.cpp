/*
 * Reads the directory of a DOS 2 disk image into a tree of files and folders, and turns that tree
 * into listing lines. The volume table at sector 360 must look plausible before the directory at
 * 361 is read. Folders are then read recursively, with one walk shared by all levels to stop loops
 * and cap the number of entries. A bad main directory gives no result at all, while a bad folder
 * is merely marked in its parent's list.
 */
#include "dos2_directory.h"

#include "dos2_sectors.h"

#include <algorithm>
#include <bit>
#include <cstdio>


namespace atrexpand {

namespace {

constexpr unsigned vtoc_sector = 360, main_directory = 361, directory_length = 8;
constexpr unsigned second_vtoc_sector = 1024;
constexpr unsigned entries_per_sector = 8, entry_size = 16;

using disk = dos2_disk_bytes;

unsigned word(const std::uint8_t* p) { return dos2_word(p); }

std::span<const std::uint8_t> sector(const disk& d, unsigned s) { return dos2_sector(d, s); }

std::string without_trailing_blanks(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, p + n);
}

enum class entry_kind { end, deleted, live, malformed };

// Deleted entries are recognised before the sector numbers are tested, so stale numbers in them do
// not condemn the directory. A live entry needs a first sector from 1 to the disk's last; a length
// of 0 passes.
entry_kind kind_of(const disk& d, const std::uint8_t* e) {
    if (e[0] == 0) return entry_kind::end;
    if (e[0] & dos2_deleted) return entry_kind::deleted;
    bool open_dos2_file = (e[0] & dos2_open_dos2_file) == dos2_open_dos2_file;
    if (!(e[0] & (dos2_in_use | dos2_folder)) && !open_dos2_file) return entry_kind::malformed;
    unsigned first = word(e + 3);
    if (first == 0 || first > d.sector_count || word(e + 1) > d.sector_count) return entry_kind::malformed;
    return entry_kind::live;
}

struct walk {
    const disk& d;
    std::vector<bool> listed = std::vector<bool>(65536);  // directories read, by first sector
    // Counted over all directories together, so dos2_max_entries limits the whole disk, not one
    // folder.
    unsigned entries = 0;
    bool truncated = false;
};

// The 64 entries of the directory that starts at sector `first`, or none
// when its sectors cannot be read.
std::optional<std::vector<const std::uint8_t*>> directory_entries(const disk& d, unsigned first) {
    // All eight sectors must lie on the disk: a directory at 361 needs sectors up to 368.
    if (first == 0 || first + directory_length - 1 > d.sector_count) return std::nullopt;
    std::vector<const std::uint8_t*> entries;
    for (unsigned s = first; s < first + directory_length; ++s) {
        std::span<const std::uint8_t> bytes = sector(d, s);
        if (bytes.empty()) return std::nullopt;
        // These point into the sector's bytes, not at copies; 8 entries of 16 bytes take up the
        // first 128 bytes.
        for (unsigned i = 0; i < entries_per_sector; ++i) entries.push_back(bytes.data() + entry_size * i);
    }
    return entries;
}

// The files of the directory at `first`, `depth` folders below the main
// one; none when it cannot be read or is not well-formed.
std::optional<std::vector<dos2_file>> read_directory(walk& w, unsigned first, unsigned depth) {
    auto entries = directory_entries(w.d, first);
    if (!entries) return std::nullopt;
    // The first pass checks everything before the end mark, so one malformed entry rejects the
    // directory before any entry is counted. What follows the end mark is not looked at; without a
    // mark all 64 entries count.
    std::size_t end = 0;
    for (; end < entries->size(); ++end) {
        entry_kind k = kind_of(w.d, (*entries)[end]);
        if (k == entry_kind::end) break;
        if (k == entry_kind::malformed) return std::nullopt;
    }
    std::vector<dos2_file> files;
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t* e = (*entries)[i];
        if (kind_of(w.d, e) != entry_kind::live) continue;
        // Tested before adding, so a disk with exactly the maximum is not called truncated; it
        // takes one more live entry.
        if (w.entries == dos2_max_entries) {
            w.truncated = true;
            break;
        }
        ++w.entries;
        dos2_file f;
        // The position in the directory, deleted entries included: a live entry after two deleted
        // ones at the start is number 2.
        f.number = static_cast<unsigned>(i);
        f.flags = e[0];
        f.sectors = word(e + 1);
        f.first_sector = word(e + 3);
        f.name = without_trailing_blanks(e + 5, 8);
        f.extension = without_trailing_blanks(e + 13, 3);
        f.locked = e[0] & dos2_locked;
        f.open_for_writing = e[0] & dos2_open_for_writing;
        f.is_folder = e[0] & dos2_folder;
        if (f.is_folder) {
            if (depth + 1 > dos2_max_depth) {
                f.folder_state = dos2_folder_state::too_deep;
            } else if (w.listed[f.first_sector]) {
                f.folder_state = dos2_folder_state::repeated;
            } else {
                // Marked before going down, so a folder that leads back to itself or to a parent
                // is found as repeated instead of recursing.
                w.listed[f.first_sector] = true;
                auto inner = read_directory(w, f.first_sector, depth + 1);
                if (inner)
                    f.files = std::move(*inner);
                else
                    f.folder_state = dos2_folder_state::unreadable;
            }
        }
        files.push_back(std::move(f));
        // When the limit was hit inside a folder, that folder is kept with what it has, and each
        // level above stops too.
        if (w.truncated) break;
    }
    return files;
}

// The free sectors from 720 to 1023 that a DOS 2.5 second VTOC counts, or
// 0 where sector 1024 holds none whose count agrees with its bitmap.
unsigned second_vtoc_free(const disk& d) {
    if (d.sector_size != 128) return 0;
    std::span<const std::uint8_t> v = sector(d, second_vtoc_sector);
    if (v.empty()) return 0;
    unsigned marked = 0;
    // Bytes 84 to 121 are 38 bytes, or 304 bits, one for each sector from 720 to 1023; a set bit
    // is a free sector.
    for (std::size_t i = 84; i < 122; ++i) marked += static_cast<unsigned>(std::popcount(v[i]));
    unsigned count = word(&v[122]);
    return count == marked ? count : 0;
}

// Escaping the backslash too keeps a real one distinct from an escape. The width counts the
// escaped text, so byte 9B takes four columns, and longer text is never cut.
std::string shown(const std::string& raw, std::size_t width) {
    std::string s;
    for (unsigned char c : raw) {
        if (c >= 0x20 && c <= 0x7e && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

const char* folder_mark(dos2_folder_state state) {
    switch (state) {
        case dos2_folder_state::listed: return " (folder)";
        case dos2_folder_state::unreadable: return " (folder, unreadable)";
        case dos2_folder_state::repeated: return " (folder, listed above)";
        case dos2_folder_state::too_deep: return " (folder, too deep)";
    }
    return " (folder)";
}

// A folder's line comes before its contents, which are indented two further; folders themselves
// are not added to file_count.
void list(const std::vector<dos2_file>& files, std::size_t indent, std::vector<std::string>& lines,
          unsigned& file_count) {
    for (const dos2_file& f : files) {
        char count[12];
        std::snprintf(count, sizeof count, "%03u", f.sectors);
        std::string line(indent, ' ');
        line += f.locked ? '*' : ' ';
        line += shown(f.name, 8) + ' ' + shown(f.extension, 3) + ' ' + count;
        if (f.is_folder) line += folder_mark(f.folder_state);
        if (f.open_for_writing) line += " (open)";
        lines.push_back(std::move(line));
        if (f.is_folder)
            list(f.files, indent + 2, lines, file_count);
        else
            ++file_count;
    }
}

}  // namespace

std::optional<dos2_directory> read_dos2_directory(std::span<const std::uint8_t> image) {
    std::optional<disk> d = dos2_disk_of(image);
    if (!d) return std::nullopt;
    std::span<const std::uint8_t> vtoc = sector(*d, vtoc_sector);
    if (vtoc.empty()) return std::nullopt;
    dos2_directory dir;
    dir.dos_code = vtoc[0];
    dir.total_sectors = word(&vtoc[1]);
    dir.free_sectors = word(&vtoc[3]);
    if (dir.dos_code < 1 || dir.dos_code > 4) return std::nullopt;
    if (dir.total_sectors < 1 || dir.total_sectors > d->sector_count) return std::nullopt;
    // Compares the first table's own two numbers, so it has to come before the second table's free
    // sectors are added.
    if (dir.free_sectors > dir.total_sectors) return std::nullopt;

    walk w{*d};
    // The main directory counts as read from the start, so a folder entry pointing at 361 is shown
    // as repeated.
    w.listed[main_directory] = true;
    auto files = read_directory(w, main_directory, 0);
    if (!files) return std::nullopt;
    dir.files = std::move(*files);
    dir.truncated = w.truncated;
    if (dir.dos_code == 2) dir.free_sectors += second_vtoc_free(*d);
    return dir;
}

std::vector<std::string> dos2_listing_lines(const dos2_directory& directory) {
    std::vector<std::string> lines;
    unsigned files = 0;
    list(directory.files, 2, lines, files);
    if (directory.truncated)
        lines.push_back("  (listing stops after " + std::to_string(dos2_max_entries) + " entries)");
    lines.push_back(std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                    std::to_string(directory.free_sectors) +
                    (directory.free_sectors == 1 ? " free sector" : " free sectors"));
    return lines;
}

}  // namespace atrexpand
