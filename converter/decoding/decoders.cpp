#include "decoding/decoders.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "decoding/partition_writer.h"

namespace partconv {
namespace {

// "Sector N:" with current_sector as a signed number.
[[nodiscard]] bool print_sector_line(converter& st, call_site site) {
    char text[16] = "Sector ";
    char* end = std::to_chars(text + 7, text + sizeof text - 1, st.current_sector).ptr;
    *end++ = ':';
    return print_line(st.console, st.outcome, std::string_view(text, static_cast<std::size_t>(end - text)), site);
}

// Writes the rebuilt sector and moves on to the next one (16-bit, wrapping).
[[nodiscard]] bool write_and_move_on(converter& st) {
    if (!write_sector(st, st.sector_buffer, static_cast<std::uint16_t>(st.current_sector))) return false;
    st.current_sector = static_cast<std::int16_t>(static_cast<std::uint16_t>(st.current_sector) + 1u);
    return true;
}

}  // namespace

bool decode_raw(converter& st) {
    // sector_size bytes for every sector, sectors 1-3 of a 256-byte disk too.
    return print_sector_line(st, call_site::raw_sector_line) &&
           read_bytes(st.reader, st.outcome, st.sector_buffer.data(), static_cast<std::size_t>(st.sector_size),
                      call_site::raw_body) &&
           write_and_move_on(st);
}

bool decode_tail(converter& st) {
    if (!print_sector_line(st, call_site::tail_sector_line)) return false;
    std::uint8_t start;
    if (!read_byte(st.reader, st.outcome, start, call_site::tail_start)) return false;
    // Positions start to sector_size - 1 follow; a start beyond the sector has none.
    if (start <= st.sector_size &&
        !read_bytes(st.reader, st.outcome, st.sector_buffer.data() + start,
                    static_cast<std::size_t>(st.sector_size - start), call_site::tail_body))
        return false;
    return write_and_move_on(st);
}

bool decode_reversed_head(converter& st) {
    if (!print_sector_line(st, call_site::reversed_head_sector_line)) return false;
    std::uint8_t count, fill;
    if (!read_byte(st.reader, st.outcome, count, call_site::reversed_head_count) ||
        !read_byte(st.reader, st.outcome, fill, call_site::reversed_head_fill))
        return false;
    for (int i = count; i < st.sector_size; ++i) st.sector_buffer[static_cast<std::size_t>(i)] = fill;
    // The head of the sector comes last byte first.
    std::uint8_t head[255];
    if (!read_bytes(st.reader, st.outcome, head, count, call_site::reversed_head_body)) return false;
    for (int k = 0; k < count; ++k) st.sector_buffer[static_cast<std::size_t>(count - 1 - k)] = head[k];
    return write_and_move_on(st);
}

bool decode_runs(converter& st) {
    if (!print_sector_line(st, call_site::runs_sector_line)) return false;
    bool fill = false;  // copy and fill runs take turns, a copy run first
    int p = 0;          // sector bytes covered so far
    do {
        std::uint8_t offset;
        if (!read_byte(st.reader, st.outcome, offset, call_site::run_end_offset)) return false;
        // An end offset of 0 is 256 on 256-byte sectors, except for a copy run
        // that starts the sector.
        int end = offset == 0 && st.sector_size == 256 && (fill || p != 0) ? 256 : offset;
        if (fill) {
            std::uint8_t value;
            if (!read_byte(st.reader, st.outcome, value, call_site::run_fill_value)) return false;
            for (int i = p; i < end; ++i) st.sector_buffer[static_cast<std::size_t>(i)] = value;
        } else if (end > p) {
            if (!read_bytes(st.reader, st.outcome, st.sector_buffer.data() + p, static_cast<std::size_t>(end - p),
                            call_site::run_copy_bytes))
                return false;
        }
        // A copy run that ends below p has no bytes. Either way p follows the
        // end offset, also downwards.
        p = end;
        fill = !fill;
    } while (p != st.sector_size);
    return write_and_move_on(st);
}

bool repeat_sector(converter& st) {
    return print_sector_line(st, call_site::repeat_sector_line) && write_and_move_on(st);
}

}  // namespace partconv
