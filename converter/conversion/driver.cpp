#include "conversion/driver.h"

#include <cstdint>
#include <string_view>

#include "decoding/walk.h"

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
constexpr std::string_view same_file_line = "Error: the SIO2PC file is the diskcomm file itself; it was left untouched.";
constexpr std::string_view empty_archive_line = "Error: the diskcomm file is empty; the SIO2PC file was left untouched.";

[[nodiscard]] bool run_program(converter& st, std::span<const char* const> file_names) {
    console_io& console = st.console;
    run_outcome& outcome = st.outcome;
    for (std::string_view line : banner)
        if (!print_line(console, outcome, line, call_site::banner_line)) return false;
    if (file_names.size() != 2)
        return print_line(console, outcome, "", call_site::usage_gap_line) &&
               print_line(console, outcome, usage_line, call_site::usage_line) && stop(outcome, 1);
    if (!print_line(console, outcome, prompt_line, call_site::prompt_line) ||
        !wait_for_line(console, outcome, call_site::prompt_wait))
        return false;

    if (!open_archive(st.reader, outcome, file_names[0], call_site::open_archive)) return false;
    // An archive that the walk would refuse at once, or that holds nothing,
    // is refused before the image's name is looked at: given the names the
    // wrong way round, the user's archive is not emptied. The byte stays in
    // the archive's buffer for the walk.
    std::uint8_t first = 0;
    bool empty;
    if (!peek_byte(st.reader, outcome, first, empty, call_site::first_byte)) return false;
    if (empty)
        return print_line(console, outcome, empty_archive_line, call_site::empty_archive_line) && stop(outcome, 1);
    if (!is_block_type(first)) return refuse_unknown_type(st);
    bool same_file;
    if (!open_image(st.writer, outcome, file_names[1], st.reader.fd, same_file, call_site::open_image)) return false;
    if (same_file) return print_line(console, outcome, same_file_line, call_site::same_file_line) && stop(outcome, 1);
    return walk(st) && close_archive(st.reader, outcome, call_site::close_archive);
}

}  // namespace

int run_partconv(converter& st, std::span<const char* const> file_names) {
    (void)run_program(st, file_names);
    run_outcome& outcome = st.outcome;
    // Every end closes the files; a failure of the image's close is reported
    // unless an error came first.
    (void)close_files(st);
    // Every end writes out the pending console lines; a failure there is a
    // run-time error like any other.
    if (outcome.error_number == 0) (void)flush_console(st.console, outcome, call_site::last_flush);
    if (outcome.error_number != 0) {
        // Best effort: the console may be what failed.
        report_line report;
        if (print_line(st.console, outcome, report_text(outcome.error_number, outcome.error_site, report),
                       call_site::report_line))
            (void)flush_console(st.console, outcome, call_site::report_flush);
    }
    return exit_code_of(outcome);
}

bool close_files(converter& st) {
    bool closed = close_image(st.writer, st.outcome, call_site::close_image);
    release_archive(st.reader);
    release_image(st.writer);
    return closed;
}

}  // namespace partconv
