#include "decoding/image_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "atr_image.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

constexpr std::uint32_t first_sector_place = atr::header_size;

std::uint8_t* storage(image_writer& w) { return w.buffer ? w.buffer.get() : w.small_buffer; }
std::size_t capacity(const image_writer& w) { return w.buffer ? write_buffer_size : sizeof w.small_buffer; }

void keep_error(image_writer& w, int err) {
    if (w.error == 0) w.error = err;
}

// Writes the buffer at its place, seeking there first if the descriptor is
// elsewhere.
bool write_buffered(image_writer& w) {
    std::size_t n = w.held;
    w.held = 0;
    if (n == 0) return true;
    std::uint32_t start = w.place - static_cast<std::uint32_t>(n);
    int err = start != w.file_place ? seek_to(w.fd, start) : 0;
    if (err == 0) err = write_all(w.fd, storage(w), n);
    if (err) {
        keep_error(w, err);
        return false;
    }
    w.file_place = start + static_cast<std::uint32_t>(n);
    return true;
}

// Puts n bytes at `place` of a memory image: copied from `data`, or zeros
// when it is null, which need no write where nothing was written.
void write_to_memory(memory_image& m, std::uint32_t place, const void* data, std::size_t n) {
    std::size_t end = std::size_t{place} + n;
    if (end > m.storage.size()) m.storage.resize(end);  // the new bytes are zero
    m.length = std::max(m.length, end);
    if (data) {
        std::memcpy(m.storage.data() + place, data, n);
        if (!m.written.empty() && m.written.back().second == place)
            m.written.back().second = static_cast<std::uint32_t>(end);
        else
            m.written.emplace_back(place, static_cast<std::uint32_t>(end));
        return;
    }
    for (const auto& [from, to] : m.written) {
        std::size_t a = std::max<std::size_t>(from, place), b = std::min<std::size_t>(to, end);
        if (a < b) std::memset(m.storage.data() + a, 0, b - a);
    }
}

// Puts n bytes at the image's position: copied from `data`, or zeros when
// it is null. The buffer is written when a write no longer fits in it.
void image_write(image_writer& w, const void* data, std::size_t n) {
    if (w.error) return;
    if (w.memory) {
        write_to_memory(*w.memory, w.place, data, n);
        w.place += static_cast<std::uint32_t>(n);
        return;
    }
    if (!w.discard) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t left = n; left > 0;) {
            if (w.held == capacity(w) && !write_buffered(w)) return;
            std::size_t k = std::min(left, capacity(w) - w.held);
            if (p) {
                std::memcpy(storage(w) + w.held, p, k);
                p += k;
            } else {
                std::memset(storage(w) + w.held, 0, k);
            }
            w.held += k;
            w.place += static_cast<std::uint32_t>(k);
            left -= k;
        }
        return;
    }
    w.place += static_cast<std::uint32_t>(n);
}

void image_seek(image_writer& w, std::uint32_t place) {
    if (w.error || place == w.place) return;
    // The bytes held belong before the old place; the new one is sought by
    // the next write.
    if (!w.discard && !w.memory && !write_buffered(w)) return;
    w.place = place;
}

void put_word(image_writer& w, std::uint16_t value) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    image_write(w, b, 2);
}

}  // namespace

void clear_memory_image(memory_image& m) {
    for (const auto& [from, to] : m.written) std::memset(m.storage.data() + from, 0, to - from);
    m.written.clear();
    m.length = 0;
}

void take_buffer(image_writer& w) {
    if (!w.buffer) w.buffer.reset(new (std::nothrow) std::uint8_t[write_buffer_size]);
}

void write_to_descriptor(image_writer& w, int fd) {
    take_buffer(w);
    w.fd = fd;
    w.held = 0;
    w.place = 0;
    w.file_place = 0;
}

void create_image(image_writer& w, std::uint16_t sector_count, std::uint16_t sector_size) {
    std::uint32_t area = static_cast<std::uint32_t>(sector_count) * sector_size;
    // A new, empty file reads as zeros up to the length it is given.
    if (w.fill_by_length && w.fd >= 0 && !w.error)
        if (int err = set_length(w.fd, first_sector_place + area)) keep_error(w, err);
    static_assert(atr::signature_offset == 0 && atr::paragraphs_low_offset == 2 && atr::sector_size_offset == 4 &&
                  atr::paragraphs_high_offset == 6 && atr::paragraph_size == 16 && atr::header_size == 16);
    put_word(w, atr::signature);
    put_word(w, static_cast<std::uint16_t>(area / atr::paragraph_size));
    put_word(w, sector_size);
    put_word(w, static_cast<std::uint16_t>(area / atr::paragraph_size >> 16));
    for (int i = 0; i < 4; ++i) put_word(w, 0);
    if (!w.fill_by_length) image_write(w, nullptr, area);
}

void seek_sector(image_writer& w, std::uint16_t s, std::uint16_t sector_size) {
    // Sector 0 has no place; write_sector skips it.
    if (s == 0) return;
    image_seek(w, static_cast<std::uint32_t>(atr::sector_place(s, sector_size)));
}

void write_sector(image_writer& w, std::uint16_t s, std::uint16_t sector_size, const std::uint8_t* data) {
    if (s == 0) {
        // A following sequential block is sector 1.
        image_seek(w, first_sector_place);
        return;
    }
    if (w.sectors_stored) w.sectors_stored->set(s);
    image_write(w, data, sector_length(s, sector_size));
}

void copy_memory_image(image_writer& w, const memory_image& m) {
    w.memory = nullptr;
    w.discard = false;
    w.sectors_stored = nullptr;
    if (w.fd >= 0 && !w.error)
        if (int err = set_length(w.fd, static_cast<std::uint32_t>(m.length))) keep_error(w, err);
    for (const auto& [from, to] : m.written) {
        image_seek(w, from);
        image_write(w, m.storage.data() + from, to - from);
    }
}

int release_image(image_writer& w) {
    // After a failed write the buffer's bytes belong nowhere; they are dropped.
    if (w.fd >= 0 && w.error == 0) write_buffered(w);
    w.fd = -1;
    w.held = 0;
    return w.error;
}

bool close_image(image_writer& w) {
    if (w.fd < 0) return w.error == 0;
    int fd = w.fd;
    (void)release_image(w);
    if (int err = close_file(fd); err && w.error == 0) w.error = err;
    return w.error == 0;
}

}  // namespace atrexpand
