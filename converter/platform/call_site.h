// Every checked operation of the converter has a call site of its own, and
// the run-time error report names it: "Runtime error NNN at UUUU:SSSS." with
// the site's unit and its number within the unit. The values are the
// program's output, so they are fixed here once: a site keeps its value
// whatever file it moves to, a new site takes the next free number of its
// unit, and a number that goes out of use is not given again.
#pragma once

#include <cstdint>

namespace partconv {

// 0xUUSS: unit UU, site SS.
enum class call_site : std::uint16_t {
    none = 0x0000,

    // Unit 1: the program and the walk over the archive's framing.
    banner_line = 0x0101,
    usage_gap_line = 0x0102,  // the empty line before the usage line
    usage_line = 0x0103,
    prompt_line = 0x0104,
    prompt_wait = 0x0105,
    open_archive = 0x0106,
    first_byte = 0x0107,      // the archive's first byte, looked at before the image is made
    empty_archive_line = 0x0108,
    open_image = 0x0109,
    same_file_line = 0x010A,
    archive_end = 0x010B,     // the walk's test for the end of the archive
    block_type = 0x010C,
    unknown_type_line = 0x010D,
    unknown_type_wait = 0x010E,
    pass_info = 0x010F,
    pass_start_sector = 0x0110,
    next_sector_number = 0x0111,
    close_archive = 0x0112,
    close_image = 0x0113,
    last_flush = 0x0114,      // the console lines still held at the end
    report_line = 0x0115,
    report_flush = 0x0116,
    early_end_line = 0x0117,     // the archive ended before its last pass had
    no_first_pass_line = 0x0118, // no pass numbered 1 made the image

    // Unit 2: the sector decoders.
    raw_sector_line = 0x0201,
    raw_body = 0x0202,
    tail_sector_line = 0x0203,
    tail_start = 0x0204,
    tail_body = 0x0205,
    reversed_head_sector_line = 0x0206,
    reversed_head_count = 0x0207,
    reversed_head_fill = 0x0208,
    reversed_head_body = 0x0209,
    runs_sector_line = 0x020A,
    run_end_offset = 0x020B,
    run_fill_value = 0x020C,
    run_copy_bytes = 0x020D,
    repeat_sector_line = 0x020E,

    // Unit 3: the partition image.
    image_header = 0x0301,
    write_sector = 0x0302,
    density_line = 0x0303,
    fill_memory = 0x0304,
    zero_fill = 0x0305,
    bad_disk_type_line = 0x0306,
};

// What the report shows of a call site.
struct error_place {
    std::uint16_t unit = 0;
    std::uint16_t site = 0;
};

constexpr error_place place_of(call_site site) {
    auto value = static_cast<std::uint16_t>(site);
    return {static_cast<std::uint16_t>(value >> 8), static_cast<std::uint16_t>(value & 0xFF)};
}

}  // namespace partconv
