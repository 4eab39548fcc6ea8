// The image: a 16-byte header, then every sector of the disk at its place.
// Sectors 1-3 are 128 bytes long on every disk; from sector 4 on, sectors
// have the disk's sector size.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch_platform.h"
#include "expander.h"

namespace {

// Writes at the image's position; the first failure is kept and every later
// write or seek is skipped, so the walk can report it after the block.
void image_write(expander& e, const void* data, std::size_t n) {
    if (e.out_errno) return;
    if (e.sectors_stored) {  // test mode: nothing is written
        e.out_pos += static_cast<std::uint32_t>(n);
        return;
    }
    if (std::fwrite(data, 1, n, e.out_file) != n || std::ferror(e.out_file)) {
        e.out_errno = errno ? errno : EIO;
        return;
    }
    e.out_pos += static_cast<std::uint32_t>(n);
}

void image_seek(expander& e, std::uint32_t place) {
    if (e.out_errno || place == e.out_pos) return;
    if (e.sectors_stored) {
        e.out_pos = place;
        return;
    }
    if (std::fseek(e.out_file, static_cast<long>(place), SEEK_SET) != 0) {
        e.out_errno = errno ? errno : EIO;
        return;
    }
    e.out_pos = place;
}

constexpr std::uint32_t first_sector_place = 16;

}  // namespace

void put_word(expander& e, std::uint16_t value) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    image_write(e, b, 2);
}

void create_image(expander& e) {
    if (e.header_written) return;
    e.header_written = 1;
    e.image_density = e.density_code;
    std::uint32_t area = static_cast<std::uint32_t>(e.sector_count) * e.sector_size;
    put_word(e, 0x0296);
    put_word(e, static_cast<std::uint16_t>(area >> 4));
    put_word(e, e.sector_size);
    put_word(e, static_cast<std::uint16_t>(area >> 20));
    for (int i = 0; i < 4; ++i) put_word(e, 0);
    std::memset(e.sector_buffer, 0, sizeof e.sector_buffer);
    if (e.fill_by_length && !e.sectors_stored && !e.out_errno) {
        // A new, empty file reads as zeros up to the length it is given.
        if (std::fflush(e.out_file) != 0 || !set_file_length(e.out_file, first_sector_place + area))
            e.out_errno = errno ? errno : EIO;
        return;
    }
    for (unsigned i = 0; i < e.sector_count; ++i) image_write(e, e.sector_buffer, e.sector_size);
}

void seek_sector(expander& e, std::uint16_t s) {
    // Sector 0 has no place; write_sector skips it.
    if (s == 0) return;
    std::uint32_t place = s < 4 || e.sector_size == 128 ? first_sector_place + 128u * (s - 1u)
                                                        : first_sector_place + 384u + 256u * (s - 4u);
    image_seek(e, place);
}

void write_sector(expander& e) {
    if (e.current_sector == 0) {
        // Nothing is written for sector 0; a following sequential block is sector 1.
        image_seek(e, first_sector_place);
        return;
    }
    if (e.sectors_stored) e.sectors_stored->set(e.current_sector);
    image_write(e, e.sector_buffer, e.current_sector < 4 ? 128 : e.sector_size);
}
