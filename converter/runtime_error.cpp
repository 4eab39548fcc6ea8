#include "runtime_error.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace partconv {
namespace {

struct errno_entry {
    int system_error;
    int error_number;
};

// System error codes and the run-time error numbers they are reported as.
// Any code not listed is reported as its own value (Linux's codes run from 1
// to 133; of those that equal a number above, ESRCH, ENETDOWN and ENETUNREACH
// never come from a file or console operation, and EINTR is retried), and a
// code outside 1-254 as 162.
constexpr errno_entry errno_table[] = {
    {ENOENT, 2},              // file not found
    {ENOTDIR, 3},             // path not found: a folder in the name is missing or no folder
    {EMFILE, 4},              // too many open files
    {ENFILE, 4},
    {EACCES, 5},              // access denied
    {EPERM, 5},
    {EISDIR, 5},
    {ETXTBSY, 5},
    {EBADF, 6},               // invalid handle: a standard stream that is closed
    {ENOSPC, ErrorShortWrite},  // disk full
    {EFBIG, ErrorShortWrite},   // file-size limit reached
    {EDQUOT, ErrorShortWrite},  // disk quota reached
    {EROFS, 150},             // write-protected
    {ENXIO, 152},             // device not ready
    {ENODEV, 152},
    {EIO, 162},               // general failure of the device
};

constexpr int GeneralFailure = 162;

struct unit_entry {
    std::string_view file;
    std::uint16_t unit;
};

// Source files that hold checked operations, numbered once and for good.
constexpr unit_entry units[] = {
    {"driver.cpp", 1},
    {"decoders.cpp", 2},
    {"partition_writer.cpp", 3},
    {"checked_io.cpp", 4},
    {"main.cpp", 5},
};

}  // namespace

int error_number_for(int system_error) {
    for (const errno_entry& e : errno_table)
        if (e.system_error == system_error) return e.error_number;
    if (system_error < 1 || system_error > 254) return GeneralFailure;
    return system_error;
}

error_place place_of(const std::source_location& where) {
    std::string_view file = where.file_name();
    std::size_t slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    error_place place;
    for (const unit_entry& u : units)
        if (u.file == file) place.unit = u.unit;
    place.line = static_cast<std::uint16_t>(where.line());
    return place;
}

bool fail(converter_state& st, int error_number, const std::source_location& where) {
    if (st.ErrorNumber == 0) {
        st.ErrorNumber = error_number;
        st.ErrorPlace = place_of(where);
    }
    return false;
}

bool fail_system(converter_state& st, int system_error, const std::source_location& where) {
    return fail(st, error_number_for(system_error), where);
}

bool stop(converter_state& st, int exit_code) {
    st.ExitCode = exit_code;
    return false;
}

std::string report_text(int error_number, error_place place) {
    char text[48];
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", error_number, place.unit, place.line);
    return text;
}

}  // namespace partconv
