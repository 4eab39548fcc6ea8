// The image: a 16-byte header, then every sector of the disk at its place.
// Sectors 1-3 are 128 bytes long on every disk; from sector 4 on, sectors
// have the disk's sector size. Written through a buffer of its own; the
// first failure is kept and every later write or seek is skipped, so the
// walk can report it after the block. A seek is made only when bytes are
// written at the new place; one that nothing follows is never made (it would
// not change the file's length).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "atr_image.h"

namespace atrexpand {

inline constexpr std::size_t write_buffer_size = 1 << 16;

// An image made in memory. Its storage only grows and is zero wherever
// nothing was written since the last clear, so that a new image needs no
// zero fill: clearing zeroes only what the last image wrote.
struct memory_image {
    std::vector<std::uint8_t> storage;
    std::size_t length = 0;  // the image's bytes: storage[0, length)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written;  // ranges [from, to) that hold data
};

// An empty image, for the next one.
void clear_memory_image(memory_image& m);

inline const std::uint8_t* image_bytes(const memory_image& m) { return m.storage.data(); }

struct image_writer {
    int fd = -1;  // the image, while open
    // When set, the sectors written are marked here.
    std::bitset<65536>* sectors_stored = nullptr;
    // When set, the image is made here instead of in a file.
    memory_image* memory = nullptr;
    // Neither a file nor memory: nothing is written (the test form).
    bool discard = false;
    // The zero fill by the new file's length instead of by writes.
    bool fill_by_length = false;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint8_t small_buffer[256];  // without the memory for `buffer`: slower, the same bytes
    std::size_t held = 0;     // bytes in the buffer, not yet written
    std::uint32_t place = 0;  // the image position the next byte goes to
    std::uint32_t file_place = 0;  // the descriptor's position: seeks wait for the next write
    int error = 0;            // the first failed write, seek or close
};

// The buffer, taken before any file is created; it stays for every later
// image. Without the memory for it the writer makes do with small_buffer.
void take_buffer(image_writer& w);

// Writes to an open descriptor of a new, empty file; the writer owns it.
void write_to_descriptor(image_writer& w, int fd);

// The length of sector s on a disk of the given sector size.
inline std::size_t sector_length(std::uint16_t s, std::uint16_t sector_size) { return atr::sector_length(s, sector_size); }

// The header and the zero-filled sector area of a disk of sector_count
// sectors of sector_size bytes.
void create_image(image_writer& w, std::uint16_t sector_count, std::uint16_t sector_size);

// Moves to the place of sector s.
void seek_sector(image_writer& w, std::uint16_t s, std::uint16_t sector_size);

// Writes sector s's bytes from `data` at the current position. Sector 0 has
// no place: nothing is written, and the position is where sector 1 begins.
void write_sector(image_writer& w, std::uint16_t s, std::uint16_t sector_size, const std::uint8_t* data);

// Writes the image made in memory into the writer's file (a new, empty one,
// given by write_to_descriptor): its length first, so that what was never
// written stays a hole, then the bytes written, as create_image and
// write_sector would have. Errors as for them; close_image tells.
void copy_memory_image(image_writer& w, const memory_image& m);

// Writes what is buffered and closes the descriptor; false when a write or
// the close failed, now or before.
bool close_image(image_writer& w);

// Writes what is buffered and lets go of the descriptor unclosed, for the
// one that gave it (write_to_descriptor) to close. Returns 0, or the errno
// value of the first write or seek that failed, now or before.
[[nodiscard]] int release_image(image_writer& w);

}  // namespace atrexpand
