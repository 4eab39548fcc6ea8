// What extracting a disk's DOS 2 files writes, as a plan built in memory
// and apart from any system: one entry per live directory entry, in
// directory order with a folder's entries after it, each with the path it
// gets below the archive's folder (host_names.h), its bytes or the damage
// that keeps it from being written (dos2_files.h), and its checksums.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

#include "checksums.h"
#include "dos2_directory.h"
#include "dos2_files.h"

namespace atrexpand {

struct dos2_planned_file {
    std::string path;           // below the archive's folder, folders joined by '/'
    std::string raw_name;       // the entry's 8 bytes, as on the disk
    std::string raw_extension;  // its 3 bytes
    std::uint8_t flags = 0;
    unsigned sectors = 0;  // the entry's sector count
    unsigned depth = 0;    // 0 in the main directory, 1 in a folder of it, ...
    bool is_folder = false;
    dos2_folder_state folder_state = dos2_folder_state::listed;
    unsigned copy = 1;  // 2 or more: the name is NAME~copy.EXT, NAME.EXT being taken
    dos2_damage damage = dos2_damage::none;
    unsigned damaged_sector = 0;
    std::uint64_t size = 0;           // the bytes' count (a file that is not damaged)
    image_checksums checksums;        // of the bytes (a file that is not damaged)
    std::vector<std::uint8_t> bytes;  // the file's bytes, when the plan keeps them
};

enum class dos2_plan_status {
    planned,
    no_directory,      // the image holds no DOS 2 directory: nothing to extract
    checksums_failed,  // the checksums could not begin: `checksums` says why
};

struct dos2_extraction {
    std::vector<dos2_planned_file> files;
    unsigned free_sectors = 0;
    bool truncated = false;  // the directory's listing stopped at its bound
    checksum_status checksums = checksum_status::ok;
};

// The plan for the image's DOS 2 files; `stored` as read_dos2_file takes
// it. With `keep_bytes` each sound file keeps its bytes for writing (a
// listing needs only their sizes); with `checksums` each sound file gets
// its checksums, which only a JSON report shows. `hasher` is the caller's,
// kept from image to image.
[[nodiscard]] dos2_plan_status plan_dos2_extraction(std::span<const std::uint8_t> image,
                                                    const dos2_stored_sectors& stored, bool keep_bytes,
                                                    bool checksums, image_hasher& hasher,
                                                    dos2_extraction& plan);

// The lines of a listing of the plan, each without a line end: the lines
// of dos2_listing_lines, where a file's line also shows, after its sector
// count, its size ("N bytes", "1 byte") or, when damaged, " (damaged: "
// the damage's text " at sector S)" (no sector for a chain too short).
std::vector<std::string> dos2_plan_listing_lines(const dos2_extraction& plan);

// A file's entry in JSON: its path as written, its DOS name and extension
// as raw bytes (hex) and as shown (name and extension without trailing
// blanks, in JSON without loss), its flags, sector count, and for a file
// its size and checksums, or the damage (its kind and sector) that keeps
// it from being written; for a folder, "folder": true and its state.
nlohmann::json dos2_planned_file_json(const dos2_planned_file& file);

}  // namespace atrexpand
