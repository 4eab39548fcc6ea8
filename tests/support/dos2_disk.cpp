/*
 * Composes a disk image in memory and turns it into archive bytes. The constructor fixes the
 * geometry and writes the header; the other writers find their sector through place(), which
 * refuses numbers outside the disk, and write straight into the image. file() relies on entry()
 * for the directory and on link() for the sector tails. archive_of() reads the finished image back
 * and describes its nonzero sectors to build_archive().
 */
#include "dos2_disk.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

void put_word(std::uint8_t* p, unsigned value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

// The width is checked before anything is written, so a long name cannot spill into the next
// field.
void put_name(std::uint8_t* p, std::string_view name, std::size_t width) {
    if (name.size() > width) throw std::invalid_argument("dos2_disk: name too long: " + std::string(name));
    for (std::size_t i = 0; i < width; ++i) p[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
}

}  // namespace

dos2_disk::dos2_disk(unsigned count, unsigned size, bool full_area) : sector_count(count), sector_size(size) {
    // Sectors 1-3 take 384 bytes together, so 720 sectors of 256 give 384 + 256 * 717 = 183936
    // bytes, or 184320 with `full_area`.
    std::size_t area = full_area ? std::size_t{count} * size
                       : size == 128 || count <= 3 ? 128 * count
                                                  : 384 + 256 * (count - 3);
    image.assign(16 + area, 0);
    image[0] = 0x96;
    image[1] = 0x02;
    // put_word keeps only 16 bits, so the paragraph count is split over two fields.
    put_word(&image[2], static_cast<unsigned>(area / 16));
    put_word(&image[4], size);
    put_word(&image[6], static_cast<unsigned>(area / 16 >> 16));
}

std::size_t dos2_disk::place(unsigned s) const {
    if (s == 0 || s > sector_count) throw std::out_of_range("dos2_disk: no sector " + std::to_string(s));
    return s < 4 || sector_size == 128 ? 16 + 128 * (s - 1) : 16 + 384 + 256 * (s - 4);
}

std::size_t dos2_disk::length(unsigned s) const { return s < 4 ? 128 : sector_size; }

std::uint8_t* dos2_disk::sector(unsigned s) { return image.data() + place(s); }

dos2_disk& dos2_disk::vtoc(unsigned dos_code, unsigned total, unsigned free) {
    std::uint8_t* v = sector(360);
    v[0] = static_cast<std::uint8_t>(dos_code);
    put_word(v + 1, total);
    put_word(v + 3, free);
    return *this;
}

dos2_disk& dos2_disk::entry(unsigned directory, unsigned index, std::uint8_t flags, std::string_view name,
                            std::string_view extension, unsigned sectors, unsigned first_sector) {
    if (index >= 64) throw std::out_of_range("dos2_disk: no entry " + std::to_string(index));
    // Eight entries share a sector: index 10 of directory 361 lands in sector 362 at offset 32.
    std::uint8_t* e = sector(directory + index / 8) + 16 * (index % 8);
    e[0] = flags;
    put_word(e + 1, sectors);
    put_word(e + 3, first_sector);
    put_name(e + 5, name, 8);
    put_name(e + 13, extension, 3);
    return *this;
}

dos2_disk& dos2_disk::second_vtoc(unsigned marked, unsigned count) {
    if (marked > 304) throw std::out_of_range("dos2_disk: the second VTOC maps 304 sectors");
    std::uint8_t* v = sector(1024);
    std::fill(v + 84, v + 122, 0);
    // Bits run from the high end of each byte: 303 marked sectors fill bytes 84 to 120 with FF and
    // leave FE in byte 121. `count` is stored as given and may differ from the bitmap.
    for (unsigned i = 0; i < marked; ++i) v[84 + i / 8] |= static_cast<std::uint8_t>(0x80 >> i % 8);
    put_word(v + 122, count);
    return *this;
}

dos2_disk& dos2_disk::link(unsigned s, unsigned number, unsigned next, unsigned in_use, bool long_link) {
    std::uint8_t* tail = sector(s) + length(s) - 3;
    if (long_link) {
        tail[0] = static_cast<std::uint8_t>(next >> 8);
    } else {
        if (number > 63 || next > 1023) throw std::out_of_range("dos2_disk: no such file number or link");
        // The number takes the upper six bits, the link's top two bits the rest: file 5 linking to
        // 291 gives 15 23. The long form has no room for the number and ignores it.
        tail[0] = static_cast<std::uint8_t>(number << 2 | next >> 8);
    }
    tail[1] = static_cast<std::uint8_t>(next);
    tail[2] = static_cast<std::uint8_t>(in_use);
    return *this;
}

dos2_disk& dos2_disk::file(unsigned directory, unsigned index, std::uint8_t flags, std::string_view name,
                           std::string_view extension, const bytes& contents, const std::vector<unsigned>& chain,
                           unsigned per_sector) {
    if (chain.empty()) throw std::invalid_argument("dos2_disk: a file needs a sector");
    entry(directory, index, flags, name, extension, static_cast<unsigned>(chain.size()), chain[0]);
    std::size_t at = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        unsigned s = chain[i];
        std::size_t room = length(s) - 3;
        // 300 bytes over three 128-byte sectors split into 125, 125 and 50. Once the contents run
        // out n is 0, but the remaining sectors are still linked.
        std::size_t n = std::min({per_sector == 0 ? room : per_sector, room, contents.size() - at});
        std::copy(contents.begin() + static_cast<std::ptrdiff_t>(at),
                  contents.begin() + static_cast<std::ptrdiff_t>(at + n), sector(s));
        at += n;
        link(s, index, i + 1 < chain.size() ? chain[i + 1] : 0, static_cast<unsigned>(n), flags & 0x04);
    }
    // Known only after the writing, so the image has already changed when this throws.
    if (at != contents.size()) throw std::invalid_argument("dos2_disk: the chain is too short for the file");
    return *this;
}

std::vector<unsigned> sector_run(unsigned first, unsigned count) {
    std::vector<unsigned> run;
    for (unsigned i = 0; i < count; ++i) run.push_back(first + i);
    return run;
}

unsigned sectors_for(std::size_t size, unsigned sector_size) {
    // Rounds up over the data bytes of a sector: at 128, 125 bytes need one sector and 126 need
    // two.
    return static_cast<unsigned>(std::max<std::size_t>(1, (size + sector_size - 4) / (sector_size - 3)));
}

dos2_disk dos20_single_density() {
    dos2_disk d(720, 128);
    d.vtoc(2, 707, 707);
    return d;
}

dos2_disk dos25_enhanced_density() {
    dos2_disk d(1040, 128);
    d.vtoc(2, 1010, 707);
    d.second_vtoc(303, 303);
    return d;
}

dos2_disk mydos_double_density() {
    dos2_disk d(720, 256);
    d.vtoc(2, 708, 708);
    return d;
}

bytes archive_of(const dos2_disk& disk) {
    unsigned density = disk.sector_size == 256 ? 2 : disk.sector_count == 1040 ? 4 : 0;
    std::vector<unsigned> stored;
    for (unsigned s = 1; s <= disk.sector_count; ++s) {
        auto from = disk.image.begin() + static_cast<std::ptrdiff_t>(disk.place(s));
        if (std::any_of(from, from + static_cast<std::ptrdiff_t>(disk.length(s)), [](std::uint8_t b) { return b != 0; }))
            stored.push_back(s);
    }
    char info[8];
    // The density sits below a set top bit: 80, A0 for 256-byte sectors, C0 for 1040 sectors.
    std::snprintf(info, sizeof info, "%02X", 0x80 | density << 4);
    std::string d = std::string("pass ") + info + " @" + std::to_string(stored.empty() ? 1 : stored[0]);
    for (std::size_t k = 0; k < stored.size(); ++k) {
        auto from = disk.image.begin() + static_cast<std::ptrdiff_t>(disk.place(stored[k]));
        d += " raw " + describe(bytes(from, from + static_cast<std::ptrdiff_t>(disk.length(stored[k]))));
        // Each block is followed by the sector number of the next one, so the first number belongs
        // to the pass header and the last block gets a 1. Stored sectors 1 and 360 give "pass 80
        // @1 raw ... @360 raw ... @1 end".
        d += " @" + std::to_string(k + 1 < stored.size() ? stored[k + 1] : 1);
    }
    return build_archive(d + " end");
}

}  // namespace testsupport
