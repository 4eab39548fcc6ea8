// The five sector encodings. Each decoder reads exactly its block body,
// rebuilds the sector in sector_buffer and writes it once. A read at the
// archive's end yields -1: as a data byte it is stored as 0xFF, as a count or
// end offset it makes its run empty, so every decoder returns and the walk
// reports the end at its next cycle.
#include <cerrno>
#include <cstdio>

#include "expander.h"

std::int16_t read_count(expander& e) {
    int c = next_byte(e);
    return static_cast<std::int16_t>(c == 0 ? 256 : c);
}

void read_sector(expander& e) {
    std::size_t n = e.current_sector < 4 ? 128 : e.sector_size;
    // At the archive's end the bytes that remain are stored; the rest of the
    // buffer keeps what it held.
    if (std::fread(e.sector_buffer, 1, n, e.in_file) < n && std::ferror(e.in_file) && e.in_errno == 0)
        e.in_errno = errno ? errno : EIO;
}

// Reversed head: the sector's first n bytes stored last-first, then one byte
// that fills the rest.
void decode_reversed_head(expander& e) {
    int n = read_count(e);
    std::uint8_t fill = static_cast<std::uint8_t>(next_byte(e));
    for (int p = 0; p < e.sector_size; ++p) e.sector_buffer[p] = fill;
    for (int k = 1; k <= n; ++k) e.sector_buffer[n - k] = static_cast<std::uint8_t>(next_byte(e));
    write_sector(e);
}

// Runs: copy runs and fill runs alternate, each closed by its end offset.
// p never decreases and never passes 256, since no offset exceeds 256.
void decode_runs(expander& e) {
    int p = 0;
    for (;;) {
        int end = p == 0 ? next_byte(e) : read_count(e);  // copy run
        for (; p < end; ++p) e.sector_buffer[p] = static_cast<std::uint8_t>(next_byte(e));
        if (archive_ended(e) || p == e.sector_size) break;

        end = read_count(e);  // fill run
        std::uint8_t fill = static_cast<std::uint8_t>(next_byte(e));
        for (; p < end; ++p) e.sector_buffer[p] = fill;
        if (archive_ended(e) || p >= e.sector_size) break;
    }
    write_sector(e);
}

// Tail: the bytes from a start position to the sector's end; the positions
// before it keep the previous sector's bytes. Start 0 means 256.
void decode_tail(expander& e) {
    std::uint16_t start = static_cast<std::uint16_t>(read_count(e));
    for (unsigned p = start; p < e.sector_size; ++p) e.sector_buffer[p] = static_cast<std::uint8_t>(next_byte(e));
    write_sector(e);
}

void repeat_sector(expander& e) { write_sector(e); }

void decode_raw(expander& e) {
    read_sector(e);
    write_sector(e);
}
