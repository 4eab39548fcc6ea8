/*
 * Collects a file's bytes by following its sector links, and stops at the first fault. Each sector
 * is checked for range, earlier use, chain length, presence, file number and byte count, in that
 * order, before its bytes are added. Every visited sector is marked with the number of the file
 * reading it, which ends loops and, when the caller passes the same owners for a whole disk,
 * reveals sectors shared between files. The two name functions turn a damage kind into text for
 * people or for JSON.
 */
#include "dos2_files.h"

#include "dos2_sectors.h"

namespace atrexpand {

namespace {

constexpr unsigned link_bytes = 3;  // file number and link, link, count in use

struct chain_step {
    unsigned number = 0;  // the file number the sector names
    unsigned next = 0;
    unsigned in_use = 0;
};

// Needs at least three bytes, which holds as the caller has turned empty spans away. With short
// links, tail bytes 0x15 0x2C give file number 5 and next sector 300 (1 x 256 + 44); with long
// links, 0x04 0xD2 gives 1234 and number stays 0.
chain_step step_of(std::span<const std::uint8_t> bytes, bool long_links) {
    const std::uint8_t* tail = bytes.data() + bytes.size() - link_bytes;
    chain_step s;
    s.in_use = tail[2];
    if (long_links) {
        s.next = static_cast<unsigned>(tail[0]) << 8 | tail[1];
    } else {
        s.number = tail[0] >> 2;
        s.next = (tail[0] & 3u) << 8 | tail[1];
    }
    return s;
}

// Builds a fresh result, so bytes gathered before the fault are not handed out.
dos2_file_contents damaged(dos2_damage damage, unsigned sector) {
    dos2_file_contents c;
    c.damage = damage;
    c.damaged_sector = sector;
    return c;
}

}  // namespace

dos2_file_contents read_dos2_file(std::span<const std::uint8_t> image, const dos2_file& file,
                                  const dos2_stored_sectors& stored, dos2_chain_owners* owners) {
    std::optional<dos2_disk_bytes> d = dos2_disk_of(image);
    if (!d) return damaged(dos2_damage::sector_missing, file.first_sector);
    bool long_links = file.flags & dos2_long_links;
    dos2_chain_owners own;
    if (!owners) owners = &own;
    // One more than the sector count, as sectors are numbered from 1. Growing keeps the marks of
    // earlier files.
    if (owners->owner.size() < d->sector_count + 1) owners->owner.resize(d->sector_count + 1);
    // Counted up before use, so the first file is 1 and 0 remains free to mean unread.
    std::uint32_t me = ++owners->files;
    dos2_file_contents c;
    unsigned length = 0;
    for (unsigned s = file.first_sector; s != 0;) {
        // Must come before the owner lookups, which use s as an index.
        if (s > d->sector_count) return damaged(dos2_damage::link_outside_disk, s);
        if (owners->owner[s] == me) return damaged(dos2_damage::loop, s);
        if (owners->owner[s] != 0) return damaged(dos2_damage::shared_sector, s);
        // The mark stays even if this file proves damaged, so a later file that reaches this
        // sector is reported as sharing it.
        owners->owner[s] = me;
        // Tested before the sector is read: an entry counting 2 sectors with the chain 5, 6, 7 is
        // reported at 7.
        if (length == file.sectors) return damaged(dos2_damage::chain_too_long, s);
        std::span<const std::uint8_t> bytes = dos2_sector(*d, s);
        if (bytes.empty() || (!stored.empty() && (s >= stored.size() || !stored[s])))
            return damaged(dos2_damage::sector_missing, s);
        chain_step step = step_of(bytes, long_links);
        if (!long_links && step.number != file.number) return damaged(dos2_damage::wrong_file_number, s);
        // At most 125 bytes in a 128-byte sector and 253 in a 256-byte one; more would take in the
        // link bytes or run past the sector.
        if (step.in_use > bytes.size() - link_bytes) return damaged(dos2_damage::count_too_large, s);
        c.bytes.insert(c.bytes.end(), bytes.begin(), bytes.begin() + step.in_use);
        ++length;
        s = step.next;
    }
    // Only too few is left to test, since the loop has already refused a chain that is too long.
    if (length < file.sectors) return damaged(dos2_damage::chain_too_short, 0);
    return c;
}

const char* dos2_damage_text(dos2_damage damage) {
    switch (damage) {
        case dos2_damage::none: return "";
        case dos2_damage::link_outside_disk: return "a link outside the disk";
        case dos2_damage::sector_missing: return "a sector missing";
        case dos2_damage::loop: return "a loop";
        case dos2_damage::wrong_file_number: return "a sector of another file";
        case dos2_damage::count_too_large: return "a count of bytes too large";
        case dos2_damage::chain_too_long: return "a chain longer than its entry";
        case dos2_damage::chain_too_short: return "a chain shorter than its entry";
        case dos2_damage::shared_sector: return "a sector of another file's chain";
    }
    return "";
}

const char* dos2_damage_kind(dos2_damage damage) {
    switch (damage) {
        case dos2_damage::none: return "";
        case dos2_damage::link_outside_disk: return "link_outside_disk";
        case dos2_damage::sector_missing: return "sector_missing";
        case dos2_damage::loop: return "loop";
        case dos2_damage::wrong_file_number: return "wrong_file_number";
        case dos2_damage::count_too_large: return "count_too_large";
        case dos2_damage::chain_too_long: return "chain_too_long";
        case dos2_damage::chain_too_short: return "chain_too_short";
        case dos2_damage::shared_sector: return "shared_sector";
    }
    return "";
}

}  // namespace atrexpand
