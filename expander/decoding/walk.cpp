#include "decoding/walk.h"

#include <cstring>

#include "archive_format.h"
#include "decoding/decoders.h"
#include "platform/platform.h"

namespace atrexpand {

using namespace dcm;

namespace {

constexpr int escape_key = 27;

enum class step { next_cycle, failed, finished };

void print_read_error(expander& e) {
    print(e.console_err, "\nI couldn't read \"%s\": %s\n", e.archive_name.c_str(), std::strerror(e.reader.error));
}

void print_write_error(expander& e) {
    print(e.console_err, "\nI couldn't write \"%s\": %s\n", e.image_name.c_str(), std::strerror(e.writer.error));
}

// The pass-info byte: the density code and the last-pass flag, and the
// disk's sector count and size. False for an unknown density code.
bool read_pass_header(expander& e) {
    auto info = static_cast<std::uint8_t>(next_byte(e.reader));
    e.density_code = static_cast<std::uint8_t>((info >> density_shift) & density_mask);
    e.last_pass = (info & last_pass_flag) != 0;
    switch (e.density_code) {
        case single_density: e.sector_count = 720; e.sector_size = 128; return true;
        case double_density: e.sector_count = 720; e.sector_size = 256; return true;
        case enhanced_density: e.sector_count = 1040; e.sector_size = 128; return true;
        default: return false;
    }
}

// A pass header: the first one makes the image, with its pass's density;
// every one moves the image to the pass's starting sector.
bool start_pass(expander& e) {
    if (e.pass_open) {
        print(e.console_err, "\nTrying to start section but last section never had an end section block.\n");
        return false;
    }
    if (!read_pass_header(e)) {
        print(e.console_err, "  Density type is unknown, density type=%u\n", e.density_code);
        return false;
    }
    ++e.passes;
    if (!e.header_written) {
        e.header_written = true;
        e.image_density = e.density_code;
        create_image(e.writer, e.sector_count, e.sector_size);
        std::memset(e.sector_buffer, 0, sizeof e.sector_buffer);
    }
    e.current_sector = read_sector_number(e.reader);
    seek_sector(e.writer, e.current_sector, e.sector_size);
    e.pass_open = true;
    return true;
}

// The end of the last pass closes both files before the success line, so
// that a failed last write or close is never reported as success.
step end_pass(expander& e) {
    e.pass_open = false;
    if (!e.last_pass) return step::next_cycle;
    if (close_archive(e.reader) != 0) {
        print_read_error(e);
        return step::failed;
    }
    if (!close_image(e.writer)) {
        print_write_error(e);
        return step::failed;
    }
    if (e.verbose) print(e.console_out, "\r%s has been successfully decompressed.\n", e.image_name.c_str());
    e.done = true;
    return step::finished;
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
        case pass_header: return start_pass(e) ? step::next_cycle : step::failed;
        case end_of_pass: return end_pass(e);
        default:
            print(e.console_err, "\n\n0x%02X is not a known block type.  File may be corrupt.\n", e.block_type);
            return step::failed;
    }
    next_sector(e);
    return step::next_cycle;
}

// The archive ended before the last pass did: why, in the user's words.
void report_early_end(expander& e) {
    flush_text(e.console_out);
    if (e.reader.error)
        print_read_error(e);
    else if (!e.last_pass && e.block_type == end_of_pass && e.first_byte == multi_part_header)
        print(e.console_err,
              "\nMulti-part archive error.\n"
              "To process these files, you must first combine the files into a single file.\n"
              "\tCOPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm\n");
    else
        print(e.console_err, "  EOF before end block.\n");
}

// One cycle: the progress line, the keyboard, the archive's end, one block.
step cycle(expander& e) {
    if (e.verbose) print(e.console_out, "\rCurrent sector: %4u", e.current_sector);
    if (e.keyboard && keyboard_poll() == escape_key) {
        print(e.console_err, "  Processing terminated by user.\n");
        return step::failed;
    }
    if (archive_ended(e.reader)) {
        report_early_end(e);
        return step::failed;
    }
    int c = next_byte(e.reader);
    if (c < 0) return step::next_cycle;  // the next cycle reports the end
    e.block_type = static_cast<std::uint8_t>(c);
    step s = take_block(e);
    if (s == step::next_cycle && e.writer.error) {
        print_write_error(e);
        return step::failed;
    }
    return s;
}

}  // namespace

int walk(expander& e) {
    e.block_type = e.first_byte;
    step s;
    do s = cycle(e);
    while (s == step::next_cycle);
    return s == step::finished ? 0 : 1;
}

}  // namespace atrexpand
