/*
 * Turns a disk's DOS 2 directory into a flat list of entries to write, and renders that list as
 * text lines or JSON. plan_dos2_extraction reads the directory and hands its tree to plan_folder,
 * which goes through it depth first, reading and, when asked, hashing each file on the way. One
 * planner is passed down the recursion, so the chain owners and the checksum status are shared by
 * the whole disk. The listing and JSON functions work from the finished plan alone, without the
 * image.
 */
#include "dos2_extraction.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host_names.h"
#include "json_names.h"

namespace atrexpand {

namespace {

constexpr std::size_t name_length = 8, extension_length = 3;

// Puts back the trailing blanks that dos2_file has cut: "AB" at width 8 gets six blanks. A string
// already at the width comes back unchanged.
std::string padded(const std::string& s, std::size_t width) {
    return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

struct planner {
    std::span<const std::uint8_t> image;
    const dos2_stored_sectors& stored;
    bool keep_bytes;
    bool checksums;
    image_hasher& hasher;
    dos2_extraction& plan;
    // One set for the whole disk, not one per folder, so that a sector shared by files in
    // different folders is noticed too.
    dos2_chain_owners owners;
    // Once this is no longer ok, the loops at every level of the recursion end.
    checksum_status status = checksum_status::ok;
};

void plan_folder(planner& p, const std::vector<dos2_file>& files, const std::string& folder, unsigned depth) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const dos2_file& f : files) names.emplace_back(f.name, f.extension);
    // The whole folder's names are settled in one call, before any entry is planned, because a
    // clash shows only among all of them. hosts[i] must belong to files[i].
    std::vector<named_entry> hosts = host_names_of_folder(names);
    for (std::size_t i = 0; i < files.size() && p.status == checksum_status::ok; ++i) {
        const dos2_file& f = files[i];
        dos2_planned_file e;
        e.path = folder.empty() ? hosts[i].host : folder + '/' + hosts[i].host;
        e.raw_name = padded(f.name, name_length);
        e.raw_extension = padded(f.extension, extension_length);
        e.flags = f.flags;
        e.sectors = f.sectors;
        e.depth = depth;
        e.is_folder = f.is_folder;
        e.folder_state = f.folder_state;
        e.copy = hosts[i].copy;
        if (!f.is_folder) {
            dos2_file_contents c = read_dos2_file(p.image, f, p.stored, &p.owners);
            e.damage = c.damage;
            e.damaged_sector = c.damaged_sector;
            if (c.damage == dos2_damage::none) {
                e.size = c.bytes.size();
                if (p.checksums) {
                    p.status = hasher_begin(p.hasher);
                    // The entry at hand is not added either; plan_dos2_extraction then drops those
                    // already planned.
                    if (p.status != checksum_status::ok) return;
                    hasher_add(p.hasher, c.bytes.data(), c.bytes.size());
                    e.checksums = hasher_finish(p.hasher);
                }
                // The bytes are moved out last, since the size and the checksums above are taken
                // from them.
                if (p.keep_bytes) e.bytes = std::move(c.bytes);
            }
        }
        // Copied because e is moved from on the next line, and a reference into plan.files would
        // not survive the push_back calls of the recursion.
        std::string path = e.path;
        p.plan.files.push_back(std::move(e));
        // Recursing after the folder's own entry is pushed gives the order that the listing relies
        // on: a folder, then what it holds, one level deeper.
        if (f.is_folder) plan_folder(p, f.files, path, depth + 1);
    }
}

std::string hex(std::string_view bytes) {
    std::string out;
    char two[3];
    // The unsigned type matters: byte 0x9B must give "9b", where a signed char would be widened to
    // ffffff9b and cut to "ff".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

const char* folder_state_name(dos2_folder_state state) {
    switch (state) {
        case dos2_folder_state::listed: return "listed";
        case dos2_folder_state::unreadable: return "unreadable";
        case dos2_folder_state::repeated: return "repeated";
        case dos2_folder_state::too_deep: return "too_deep";
    }
    return "listed";
}

}  // namespace

dos2_plan_status plan_dos2_extraction(std::span<const std::uint8_t> image, const dos2_stored_sectors& stored,
                                      bool keep_bytes, bool checksums, image_hasher& hasher,
                                      dos2_extraction& plan) {
    // Clears what an earlier image left in the caller's object, also when this image turns out to
    // have no directory.
    plan = dos2_extraction{};
    std::optional<dos2_directory> dir = read_dos2_directory(image);
    if (!dir) return dos2_plan_status::no_directory;
    plan.free_sectors = dir->free_sectors;
    plan.truncated = dir->truncated;
    planner p{image, stored, keep_bytes, checksums, hasher, plan, {}};
    plan_folder(p, dir->files, "", 0);
    plan.checksums = p.status;
    if (p.status != checksum_status::ok) {
        // A partial list must not pass for a complete one. The free count and the truncated flag
        // stay filled in.
        plan.files.clear();
        return dos2_plan_status::checksums_failed;
    }
    return dos2_plan_status::planned;
}

// Rebuilds the directory tree from the flat plan, lets dos2_listing_lines format it, then adds to
// the file lines. First sectors, file numbers and the disk's totals stay 0 in the rebuilt tree, as
// the listing does not show them.
std::vector<std::string> dos2_plan_listing_lines(const dos2_extraction& plan) {
    // The directory's own lines, one per entry in the same order, with
    // each file's size or damage added.
    dos2_directory shape;
    shape.free_sectors = plan.free_sectors;
    shape.truncated = plan.truncated;
    // open[d] is the list that takes entries of depth d: the main directory's first, then the
    // files of the latest entry at each level above.
    std::vector<std::vector<dos2_file>*> open{&shape.files};
    for (const dos2_planned_file& e : plan.files) {
        // Drops the lists of deeper levels before anything is appended. This also keeps the
        // pointers valid, as the push_back below may move the entries whose lists those pointers
        // named. After depths 0, 1, 1, an entry of depth 0 leaves only the main list.
        open.resize(e.depth + 1);
        dos2_file f;
        std::size_t n = e.raw_name.size(), x = e.raw_extension.size();
        while (n > 0 && e.raw_name[n - 1] == ' ') --n;
        while (x > 0 && e.raw_extension[x - 1] == ' ') --x;
        f.name = e.raw_name.substr(0, n);
        f.extension = e.raw_extension.substr(0, x);
        f.flags = e.flags;
        f.sectors = e.sectors;
        f.locked = e.flags & dos2_locked;
        f.open_for_writing = e.flags & dos2_open_for_writing;
        f.is_folder = e.is_folder;
        f.folder_state = e.folder_state;
        open.back()->push_back(std::move(f));
        // Done for plain files too; their list stays empty and is dropped at the next entry.
        open.push_back(&open.back()->back().files);
    }
    std::vector<std::string> lines = dos2_listing_lines(shape);
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const dos2_planned_file& e = plan.files[i];
        if (e.is_folder) continue;
        // Line i belongs to entry i, because the closing lines of the listing come after all the
        // entries.
        std::string& line = lines[i];
        // The size or damage goes right after the sector count, before
        // the one mark a file's line can have.
        constexpr std::string_view open_mark = " (open)";
        // An open file's line ends in the seven characters of the mark, so "012 (open)" becomes
        // "012 1400 bytes (open)".
        std::size_t at = e.flags & dos2_open_for_writing ? line.size() - open_mark.size() : line.size();
        std::string added;
        if (e.damage == dos2_damage::none) {
            added = ' ' + std::to_string(e.size) + (e.size == 1 ? " byte" : " bytes");
        } else {
            added = std::string(" (damaged: ") + dos2_damage_text(e.damage);
            if (e.damaged_sector != 0) added += " at sector " + std::to_string(e.damaged_sector);
            added += ')';
        }
        line.insert(at, added);
    }
    return lines;
}

nlohmann::json dos2_planned_file_json(const dos2_planned_file& file) {
    nlohmann::json j = nlohmann::json::object();
    put_name(j, "path", file.path);
    // Hex of the padded fields, so a name gives 16 digits and an extension 6, blanks included as
    // 20.
    j["name_hex"] = hex(file.raw_name);
    j["extension_hex"] = hex(file.raw_extension);
    std::string_view name(file.raw_name), extension(file.raw_extension);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
    put_name(j, "name", name);
    put_name(j, "extension", extension);
    j["flags"] = file.flags;
    j["sectors"] = file.sectors;
    if (file.is_folder) {
        j["folder"] = true;
        j["folder_state"] = folder_state_name(file.folder_state);
        return j;
    }
    // A damaged file leaves here, so it has no size or checksum keys that could be taken for real
    // values.
    if (file.damage != dos2_damage::none) {
        j["damage"] = dos2_damage_kind(file.damage);
        if (file.damaged_sector != 0) j["damaged_sector"] = file.damaged_sector;
        return j;
    }
    j["size"] = file.size;
    // These hold real values only in a plan made with `checksums` set; otherwise they are the
    // defaults of image_checksums.
    j["crc32"] = file.checksums.crc32;
    j["md5"] = file.checksums.md5;
    j["sha1"] = file.checksums.sha1;
    return j;
}

}  // namespace atrexpand
