/*
 * Reads the directory of a disk image and follows each live entry's sector chain, collecting
 * contents and faults in one record per file. A set of used sectors is shared by the whole read,
 * so a sector claimed twice is blamed on the later claim. Faults are only recorded during the
 * read; readable_files() turns them into test failures.
 */
#include "dos2_file_chains.h"

#include <gtest/gtest.h>

#include <set>

#include "images.h"

namespace testsupport {

namespace {

constexpr unsigned first_directory_sector = 361, last_directory_sector = 368;

void follow_chain(dos2_file& f, const bytes& image, unsigned sector_size, unsigned sector_count,
                  std::set<unsigned>& used) {
    auto fault = [&](unsigned s, const std::string& what) {
        f.faults.push_back(f.name + " sector " + std::to_string(s) + ": " + what);
    };
    for (unsigned s = f.first_sector; s != 0;) {
        if (s > sector_count) return fault(s, "outside the disk");
        // This also ends a chain that loops back on itself, since each round must claim a new
        // sector.
        if (!used.insert(s).second) return fault(s, "already used");
        if (f.chain_length == f.sector_count) return fault(s, "beyond the entry's count");
        bytes data = sector(image, s, sector_size);
        std::size_t link = data.size() - 3;
        ++f.chain_length;
        // A wrong number does not stop the walk, because the link and count can still be followed.
        if (data[link] >> 2 != f.number) fault(s, "names file " + std::to_string(data[link] >> 2));
        // The link's offset is also the data capacity, 125 in a 128-byte sector.
        if (data[link + 2] > link) return fault(s, "claims " + std::to_string(data[link + 2]) + " bytes");
        f.contents.insert(f.contents.end(), data.begin(), data.begin() + data[link + 2]);
        s = (data[link] & 3u) << 8 | data[link + 1];
    }
    // Reached only when a link of 0 ended the chain, so a difference here means too few sectors; a
    // longer chain has already returned above.
    if (f.chain_length != f.sector_count)
        f.faults.push_back(f.name + ": " + std::to_string(f.chain_length) + " sectors, the entry says " +
                           std::to_string(f.sector_count));
}

}  // namespace

std::vector<dos2_file> read_dos2_directory(const bytes& image, unsigned sector_size, unsigned sector_count) {
    std::vector<dos2_file> files;
    std::set<unsigned> used;
    for (unsigned s = first_directory_sector; s <= last_directory_sector; ++s) {
        bytes entries = sector(image, s, sector_size);
        for (unsigned i = 0; i < 8; ++i) {
            const std::uint8_t* e = entries.data() + 16 * i;
            if (e[0] == 0) return files;                    // never used: the directory ends
            if ((e[0] & 0x80) || !(e[0] & 0x40)) continue;  // deleted, or not in use
            dos2_file f;
            f.name = std::string(e + 5, e + 16);
            // Skipped entries still count: the third entry of sector 362 is number 10.
            f.number = (s - first_directory_sector) * 8 + i;
            f.sector_count = e[1] | e[2] << 8;
            f.first_sector = e[3] | e[4] << 8;
            follow_chain(f, image, sector_size, sector_count, used);
            files.push_back(f);
        }
    }
    return files;
}

std::vector<dos2_file> readable_files(const bytes& image, unsigned sector_size, unsigned sector_count) {
    std::vector<dos2_file> files = read_dos2_directory(image, sector_size, sector_count);
    for (const dos2_file& f : files)
        for (const std::string& fault : f.faults) ADD_FAILURE() << fault;
    return files;
}

const dos2_file* find_file(const std::vector<dos2_file>& files, const std::string& name) {
    // The result points into `files`, so the vector must outlive it unchanged. Names compare in
    // full, blanks included.
    for (const dos2_file& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace testsupport
