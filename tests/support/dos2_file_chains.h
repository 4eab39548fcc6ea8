// The files on a disk image in the DOS 2 layout, for tests that check that
// an expanded disk is one its DOS could read: the directory in sectors
// 361-368, eight 16-byte entries each (flags, sector count, first sector,
// an 8+3 name); every data sector ends with the file's number and the next
// sector (6 and 10 bits), then the count of its bytes in use.
#pragma once

#include <string>
#include <vector>

#include "archive_builder.h"

namespace testsupport {

struct dos2_file {
    std::string name;           // 11 characters, padded with blanks: "DOS     SYS"
    unsigned number = 0;        // the entry's place in the directory
    unsigned sector_count = 0;  // as the entry says
    unsigned first_sector = 0;
    unsigned chain_length = 0;  // the sectors followed along the chain
    bytes contents;             // the bytes in use of those sectors
    std::vector<std::string> faults;  // where the chain does not hold together
};

// Every file in use, in directory order, read along its sector chain. A
// chain fails where a sector lies outside the disk, belongs to another
// file, names another file's number, claims more bytes than it holds, or
// where its length differs from the entry's count.
std::vector<dos2_file> read_dos2_directory(const bytes& image, unsigned sector_size, unsigned sector_count);

// The same, each fault of a file's chain reported as a test failure.
std::vector<dos2_file> readable_files(const bytes& image, unsigned sector_size, unsigned sector_count = 720);

// The file of that name, or nullptr.
const dos2_file* find_file(const std::vector<dos2_file>& files, const std::string& name);

}  // namespace testsupport
