#include "decoding/walk.h"

#include <string_view>

#include "archive_format.h"
#include "decoding/decoders.h"
#include "decoding/partition_writer.h"

namespace partconv {
namespace {

constexpr std::string_view unknown_type_line = "Unknown header encountered; aborting.";
constexpr std::string_view no_first_pass_line =
    "Error: the diskcomm file has no pass numbered 1; the SIO2PC file holds no disk.";
constexpr std::string_view early_end_line =
    "Error: the diskcomm file ends before its last pass; the SIO2PC file holds part of the disk.";

constexpr std::uint8_t sequential(std::uint8_t type) { return type | dcm::sequential_flag; }

// Two bytes, low byte first, into current_sector.
[[nodiscard]] bool read_sector_number(converter& st, call_site site) {
    std::uint8_t number[2];
    if (!read_bytes(st.reader, st.outcome, number, 2, site)) return false;
    st.current_sector = static_cast<std::int16_t>(number[0] | number[1] << 8);
    return true;
}

// The rest of a pass header: the pass-info byte and the pass's first sector.
[[nodiscard]] bool read_pass_header(converter& st) {
    std::uint8_t info;
    if (!read_byte(st.reader, st.outcome, info, call_site::pass_info)) return false;
    // Only the first pass numbered 1 makes the image. Another one (two
    // archives joined into one file) is taken like any later pass: making the
    // image again would wipe the sectors placed so far, and a new sector size
    // or count would not fit the layout already written.
    if ((info & dcm::pass_number_mask) == 1 && !st.header_written) {
        auto density_code = static_cast<std::uint8_t>((info >> dcm::density_shift) & dcm::density_mask);
        if (!create_image(st, density_code)) return false;
    }
    st.last_pass = (info & dcm::last_pass_flag) != 0;
    return read_sector_number(st, call_site::pass_start_sector);
}

[[nodiscard]] bool read_next_sector_number(converter& st) {
    return read_sector_number(st, call_site::next_sector_number);
}

// One block, by its type byte. A sector block without the sequential flag is
// followed by the number of the next block's sector.
[[nodiscard]] bool dispatch_block(converter& st) {
    switch (st.block_type) {
        case dcm::pass_header: return read_pass_header(st);
        case dcm::end_of_pass: st.done = st.last_pass; return true;
        case dcm::reversed_head_block: return decode_reversed_head(st) && read_next_sector_number(st);
        case sequential(dcm::reversed_head_block): return decode_reversed_head(st);
        case dcm::runs_block: return decode_runs(st) && read_next_sector_number(st);
        case sequential(dcm::runs_block): return decode_runs(st);
        case dcm::tail_block: return decode_tail(st) && read_next_sector_number(st);
        case sequential(dcm::tail_block): return decode_tail(st);
        case dcm::repeat_block: return repeat_sector(st) && read_next_sector_number(st);
        case sequential(dcm::repeat_block): return repeat_sector(st);
        case dcm::raw_block: return decode_raw(st) && read_next_sector_number(st);
        case sequential(dcm::raw_block): return decode_raw(st);
        default: return refuse_unknown_type(st);
    }
}

}  // namespace

bool is_block_type(std::uint8_t type) {
    switch (type) {
        case dcm::pass_header: case dcm::end_of_pass:
        case dcm::reversed_head_block: case sequential(dcm::reversed_head_block):
        case dcm::runs_block: case sequential(dcm::runs_block):
        case dcm::tail_block: case sequential(dcm::tail_block):
        case dcm::repeat_block: case sequential(dcm::repeat_block):
        case dcm::raw_block: case sequential(dcm::raw_block):
            return true;
        default:
            return false;
    }
}

bool refuse_unknown_type(converter& st) {
    return print_line(st.console, st.outcome, unknown_type_line, call_site::unknown_type_line) &&
           wait_for_line(st.console, st.outcome, call_site::unknown_type_wait) && stop(st.outcome, 1);
}

bool walk(converter& st) {
    st.current_sector = 1;
    st.done = false;
    st.last_pass = false;
    for (;;) {
        // done first: after the last pass's end block nothing more is read.
        if (st.done) break;
        bool ended;
        if (!archive_ended(st.reader, st.outcome, ended, call_site::archive_end)) return false;
        if (ended) break;
        if (!read_byte(st.reader, st.outcome, st.block_type, call_site::block_type)) return false;
        if (!dispatch_block(st)) return false;
    }
    // An archive that gave no whole disk is no success: without a pass
    // numbered 1 the image holds nothing, and one cut short holds part of
    // the disk. The image stays as written.
    if (!st.header_written)
        return print_error_line(st.console, st.outcome, no_first_pass_line, call_site::no_first_pass_line) &&
               stop(st.outcome, 1);
    if (!st.done)
        return print_error_line(st.console, st.outcome, early_end_line, call_site::early_end_line) &&
               stop(st.outcome, 1);
    return true;
}

int convert(converter& st) {
    (void)walk(st);
    return exit_code_of(st.outcome);
}

}  // namespace partconv
