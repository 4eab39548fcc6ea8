// The five sector encodings. Each decoder reads exactly its block body,
// rebuilds the sector in sector_buffer and writes it once. A read at the
// archive's end yields -1: as a data byte it is stored as 0xFF, as a count or
// end offset it makes its run empty, so every decoder returns and the walk
// reports the end at its next cycle.
#include <cerrno>
#include <cstdio>

#include "expander.h"

namespace {

// n data bytes, exactly as n calls of next_byte would store them, but in one
// block while the archive has them. Where the block stops short, the read
// that failed stands for one next_byte that found no byte (stored as 0xFF,
// a read error kept), and the rest goes byte by byte as before: after the
// end every byte is 0xFF, after a read error each is tried again.
void read_data(expander& e, std::uint8_t* to, std::size_t n) {
    std::size_t got = std::fread(to, 1, n, e.in_file);
    if (got == n) return;
    if (e.in_errno == 0 && std::ferror(e.in_file)) e.in_errno = errno ? errno : EIO;
    to[got] = 0xFF;
    for (std::size_t i = got + 1; i < n; ++i) to[i] = static_cast<std::uint8_t>(next_byte(e));
}

}  // namespace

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
    if (n > 0) {
        std::uint8_t head[256];
        read_data(e, head, static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) e.sector_buffer[n - k] = head[k - 1];
    }
    write_sector(e);
}

// Runs: copy runs and fill runs alternate, each closed by its end offset.
// p never decreases and never passes 256, since no offset exceeds 256.
void decode_runs(expander& e) {
    int p = 0;
    for (;;) {
        int end = p == 0 ? next_byte(e) : read_count(e);  // copy run
        if (p < end) {
            read_data(e, e.sector_buffer + p, static_cast<std::size_t>(end - p));
            p = end;
        }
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
    if (start < e.sector_size) read_data(e, e.sector_buffer + start, e.sector_size - start);
    write_sector(e);
}

void repeat_sector(expander& e) { write_sector(e); }

void decode_raw(expander& e) {
    read_sector(e);
    write_sector(e);
}
