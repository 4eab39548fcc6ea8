// A read at the archive's end yields -1: as a data byte it is stored as
// 0xFF, as a count or end offset it makes its run empty, so every decoder
// returns and the walk reports the end at its next cycle.
#include "decoding/decoders.h"

#include <cstring>

namespace atrexpand {

namespace {

void store_sector(expander& e) {
    write_sector(e.writer, e.current_sector, e.sector_size, e.sector_buffer);
    e.last_sector_written = e.current_sector;
}

}  // namespace

// Reversed head: the sector's first n bytes stored last-first, then one byte
// that fills the rest.
void decode_reversed_head(expander& e) {
    int n = read_count(e.reader);
    auto fill = static_cast<std::uint8_t>(next_byte(e.reader));
    std::memset(e.sector_buffer, fill, e.sector_size);
    if (n > 0) {
        std::uint8_t head[256];
        read_data(e.reader, head, static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) e.sector_buffer[n - k] = head[k - 1];
    }
    store_sector(e);
}

// Runs: copy runs and fill runs alternate, each closed by its end offset.
// p never decreases and never passes 256, since no offset exceeds 256.
void decode_runs(expander& e) {
    int p = 0;
    for (;;) {
        int end = p == 0 ? next_byte(e.reader) : read_count(e.reader);  // copy run
        if (p < end) {
            read_data(e.reader, e.sector_buffer + p, static_cast<std::size_t>(end - p));
            p = end;
        }
        if (archive_ended(e.reader) || p == e.sector_size) break;

        end = read_count(e.reader);  // fill run
        auto fill = static_cast<std::uint8_t>(next_byte(e.reader));
        for (; p < end; ++p) e.sector_buffer[p] = fill;
        if (archive_ended(e.reader) || p >= e.sector_size) break;
    }
    store_sector(e);
}

// Tail: the bytes from a start position to the sector's end; the positions
// before it keep the previous sector's bytes. Start 0 means 256.
void decode_tail(expander& e) {
    auto start = static_cast<std::uint16_t>(read_count(e.reader));
    if (start < e.sector_size) read_data(e.reader, e.sector_buffer + start, e.sector_size - start);
    store_sector(e);
}

void repeat_sector(expander& e) { store_sector(e); }

// Raw: the sector's bytes as they are. At the archive's end the bytes that
// remain are stored; the rest of the buffer keeps what it held.
void decode_raw(expander& e) {
    read_block(e.reader, e.sector_buffer, sector_length(e.current_sector, e.sector_size));
    store_sector(e);
}

}  // namespace atrexpand
