#include "converter/conversion/driver.h"

#include <cstdint>
#include <string_view>

#include "converter/conversion/decoders.h"
#include "converter/conversion/partition_writer.h"
#include "format/archive_format.h"

namespace partconv {
namespace {

// The banner. Lines 2, 4 and 7 are the project's own texts.
constexpr std::string_view banner[] = {
    "DiskCommunicator to SIO2PC partition converter",
    "Part of the dcm-tools project  Version 0.2 beta",
    "",
    "Thanks to everyone who reported a fault in an earlier version.",
    "",
    "E-mail any bug reports or interesting Atari 8-bit stuff to:",
    "dcm-tools@example.org",
};
constexpr std::string_view usage_line = "Usage: PARTCONV <diskcomm file> <SIO2PC file>";
constexpr std::string_view prompt_line = "Press <ENTER> to start";
constexpr std::string_view unknown_type_line = "Unknown header encountered; aborting.";
constexpr std::string_view same_file_line = "Error: the SIO2PC file is the diskcomm file itself; it was left untouched.";
constexpr std::string_view empty_archive_line = "Error: the diskcomm file is empty; the SIO2PC file was left untouched.";

constexpr std::uint8_t sequential(std::uint8_t type) { return type | dcm::sequential_flag; }

// Two bytes, low byte first, into current_sector.
bool read_sector_number(converter_state& st, call_site site) {
    std::uint8_t number[2];
    if (!read_bytes(st.reader, st.outcome, number, 2, site)) return false;
    st.current_sector = static_cast<std::int16_t>(number[0] | number[1] << 8);
    return true;
}

// The rest of a pass header: the pass-info byte and the pass's first sector.
bool read_pass_header(converter_state& st) {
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

// The type bytes that dispatch_block takes. The pass header of a multi-part
// archive (dcm::multi_part_header) is none of them.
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

bool refuse_unknown_type(converter_state& st) {
    return print_line(st.console, st.outcome, unknown_type_line, call_site::unknown_type_line) &&
           wait_for_line(st.console, st.outcome, call_site::unknown_type_wait) && stop(st.outcome, 1);
}

bool read_next_sector_number(converter_state& st) { return read_sector_number(st, call_site::next_sector_number); }

// One block, by its type byte. A sector block without the sequential flag is
// followed by the number of the next block's sector.
bool dispatch_block(converter_state& st) {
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

bool walk(converter_state& st) {
    st.current_sector = 1;
    for (;;) {
        // done first: after the last pass's end block nothing more is read.
        if (st.done) return true;
        bool ended;
        if (!archive_ended(st.reader, st.outcome, ended, call_site::archive_end)) return false;
        if (ended) return true;
        if (!read_byte(st.reader, st.outcome, st.block_type, call_site::block_type)) return false;
        if (!dispatch_block(st)) return false;
    }
}

bool run_program(converter_state& st, std::span<const char* const> file_names) {
    for (std::string_view line : banner)
        if (!print_line(st.console, st.outcome, line, call_site::banner_line)) return false;
    if (file_names.size() != 2)
        return print_line(st.console, st.outcome, "", call_site::usage_gap_line) && print_line(st.console, st.outcome, usage_line, call_site::usage_line) &&
               stop(st.outcome, 1);
    if (!print_line(st.console, st.outcome, prompt_line, call_site::prompt_line) || !wait_for_line(st.console, st.outcome, call_site::prompt_wait))
        return false;

    st.done = false;
    st.last_pass = false;
    if (!open_archive(st.reader, st.outcome, file_names[0], call_site::open_archive)) return false;
    // An archive that the walk would refuse at once, or that holds nothing,
    // is refused before the image's name is looked at: given the names the
    // wrong way round, the user's archive is not emptied. The byte stays in
    // the archive's buffer for the walk.
    std::uint8_t first = 0;
    bool empty;
    if (!peek_byte(st.reader, st.outcome, first, empty, call_site::first_byte)) return false;
    if (empty) return print_line(st.console, st.outcome, empty_archive_line, call_site::empty_archive_line) && stop(st.outcome, 1);
    if (!is_block_type(first)) return refuse_unknown_type(st);
    bool same_file;
    if (!open_image(st.writer, st.outcome, file_names[1], st.reader.fd, same_file, call_site::open_image)) return false;
    if (same_file) return print_line(st.console, st.outcome, same_file_line, call_site::same_file_line) && stop(st.outcome, 1);
    return walk(st) && close_archive(st.reader, st.outcome, call_site::close_archive);
}

}  // namespace

int run_partconv(converter_state& st, std::span<const char* const> file_names) {
    (void)run_program(st, file_names);
    // Every end closes the image; a failure there is reported unless an
    // error came first.
    (void)close_image(st.writer, st.outcome, call_site::close_image);
    // Every end writes out the pending console lines; a failure there is a
    // run-time error like any other.
    if (st.outcome.error_number == 0) (void)flush_console(st.console, st.outcome, call_site::last_flush);
    if (st.outcome.error_number != 0) {
        // Best effort: the console may be what failed.
        report_line report;
        if (print_line(st.console, st.outcome, report_text(st.outcome.error_number, st.outcome.error_site, report), call_site::report_line))
            (void)flush_console(st.console, st.outcome, call_site::report_flush);
    }
    release_archive(st.reader);
    release_image(st.writer);
    return exit_code_of(st.outcome);
}

int convert(converter_state& st) {
    st.done = false;
    st.last_pass = false;
    (void)walk(st);
    return exit_code_of(st.outcome);
}

}  // namespace partconv
