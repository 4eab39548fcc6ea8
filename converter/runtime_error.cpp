/*
 * Keeps the first failure of a run in the shared converter state, with its place in the source,
 * and turns such a record into the line the user sees.
 */
#include "runtime_error.h"

#include "platform.h"

#include <cstdio>
#include <string_view>

namespace partconv {
namespace {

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
    // Zero means no error yet; later failures met while unwinding must not hide the first.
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

std::string_view report_text(int error_number, error_place place, report_line& into) {
    // With 16-bit place fields even an 11-character error number makes 39 characters, so n stays
    // within the 48-byte buffer.
    int n = std::snprintf(into.data(), into.size(), "Runtime error %03d at %04X:%04X.", error_number, place.unit,
                          place.line);
    return std::string_view(into.data(), n < 0 ? 0 : static_cast<std::size_t>(n));
}

}  // namespace partconv
