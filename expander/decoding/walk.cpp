#include "decoding/walk.h"

#include <cstring>

#include "archive_format.h"
#include "decoding/decoders.h"
#include "platform/platform.h"

namespace atrexpand {

using namespace dcm;

namespace {

// A cycle goes on to the next, or the walk ends with its outcome.
struct step {
    bool ends = false;
    walk_outcome outcome;
};

step next_cycle() { return {}; }

step ending(const expander& e, outcome_kind kind, std::uint8_t byte = 0, int error = 0) {
    return {true, walk_outcome{kind, byte, e.last_sector_written, error, e.first_pass_number, e.pass_number}};
}

// The pass-info byte: the density code and the last-pass flag, and the
// disk's sector count and size. False for an unknown density code.
bool read_pass_header(expander& e) {
    auto info = static_cast<std::uint8_t>(next_byte(e.reader));
    e.density_code = static_cast<std::uint8_t>((info >> density_shift) & density_mask);
    e.last_pass = (info & last_pass_flag) != 0;
    e.pass_number = static_cast<std::uint8_t>(info & pass_number_mask);
    switch (e.density_code) {
        case single_density: e.sector_count = 720; e.sector_size = 128; return true;
        case double_density: e.sector_count = 720; e.sector_size = 256; return true;
        case enhanced_density: e.sector_count = 1040; e.sector_size = 128; return true;
        default: return false;
    }
}

// A pass header: the first one makes the image, with its pass's density;
// every one moves the image to the pass's starting sector.
step start_pass(expander& e) {
    if (e.pass_open) return ending(e, outcome_kind::pass_not_ended);
    if (!read_pass_header(e)) return ending(e, outcome_kind::unknown_density, e.density_code);
    ++e.passes;
    if (!e.header_written) {
        e.header_written = true;
        e.first_pass_number = e.pass_number;
        e.image_density = e.density_code;
        e.image_sector_size = e.sector_size;
        create_image(e.writer, e.sector_count, e.sector_size);
        std::memset(e.sector_buffer, 0, sizeof e.sector_buffer);
    }
    e.current_sector = read_sector_number(e.reader);
    seek_sector(e.writer, e.current_sector, e.sector_size);
    e.pass_open = true;
    return next_cycle();
}

// The end of the last pass closes both files before the walk says it is
// done, so that a failed last write or close is never taken for success.
step end_pass(expander& e) {
    e.pass_open = false;
    if (!e.last_pass) return next_cycle();
    if (int err = close_archive(e.reader)) return ending(e, outcome_kind::archive_unclosed, 0, err);
    if (!close_image(e.writer)) return ending(e, outcome_kind::write_error, 0, e.writer.error);
    e.done = true;
    return ending(e, outcome_kind::done);
}

// After a sector block: the next one fills the following sector, or the
// sector whose number comes now, where the image then moves.
void next_sector(expander& e) {
    if (e.block_type & sequential_flag) {
        ++e.current_sector;
    } else {
        e.current_sector = read_sector_number(e.reader);
        seek_sector(e.writer, e.current_sector, e.sector_size);
    }
}

// The block whose type byte was just read.
step take_block(expander& e) {
    switch (e.block_type) {
        case reversed_head_block:
        case reversed_head_block | sequential_flag: decode_reversed_head(e); break;
        case runs_block:
        case runs_block | sequential_flag: decode_runs(e); break;
        case tail_block:
        case tail_block | sequential_flag: decode_tail(e); break;
        case repeat_block:
        case repeat_block | sequential_flag: repeat_sector(e); break;
        case raw_block:
        case raw_block | sequential_flag: decode_raw(e); break;
        case multi_part_header:
        case pass_header: return start_pass(e);
        case end_of_pass: return end_pass(e);
        default: return ending(e, outcome_kind::unknown_block, e.block_type);
    }
    next_sector(e);
    return next_cycle();
}

// The archive ended before the last pass did: why.
step early_end(const expander& e) {
    if (e.reader.error) return ending(e, outcome_kind::read_error, 0, e.reader.error);
    if (!e.last_pass && e.block_type == end_of_pass && e.first_byte == multi_part_header)
        return ending(e, outcome_kind::multi_part);
    return ending(e, outcome_kind::early_end);
}

// One cycle: the progress line, the keyboard, the archive's end, one block.
step cycle(expander& e, const walk_settings& settings, text_output* progress) {
    if (progress) print(*progress, "\rCurrent sector: %4u", e.current_sector);
    if ((settings.keyboard && keyboard_poll() == escape_key) || stop_requested())
        return ending(e, outcome_kind::stopped);
    if (archive_ended(e.reader)) return early_end(e);
    int c = next_byte(e.reader);
    if (c < 0) return next_cycle();  // the next cycle reports the end
    e.block_type = static_cast<std::uint8_t>(c);
    step s = take_block(e);
    if (!s.ends && e.writer.error) return ending(e, outcome_kind::write_error, 0, e.writer.error);
    return s;
}

}  // namespace

walk_outcome as_whole_disk(const expander& e, const walk_outcome& o) {
    if (e.passes == 0 || begins_disk(e.first_pass_number)) return o;
    walk_outcome part = o;
    if (o.kind == outcome_kind::done) {
        part.kind = outcome_kind::later_part;
    } else if (o.kind == outcome_kind::multi_part ||
               (o.kind == outcome_kind::early_end && e.block_type == end_of_pass && !e.last_pass)) {
        part.kind = outcome_kind::middle_part;
    }
    return part;
}

walk_outcome walk(expander& e, const walk_settings& settings, text_output* progress) {
    e.block_type = e.first_byte;
    step s;
    do s = cycle(e, settings, progress);
    while (!s.ends);
    return s.outcome;
}

}  // namespace atrexpand
