/*
 * Keeps the run's error state and formats its report; the false results carry a failure up through
 * the callers.
 */
#include "converter/io/runtime_error.h"

#include <cstdio>

#include "converter/platform/platform.h"

namespace partconv {

bool fail(converter_state& st, int error_number, call_site site) {
    // 0 stands for no error yet, so a later failure cannot replace the first.
    if (st.error_number == 0) {
        st.error_number = error_number;
        st.error_site = site;
    }
    return false;
}

bool fail_system(converter_state& st, int system_error, call_site site) {
    return fail(st, error_number_for(system_error), site);
}

bool stop(converter_state& st, int exit_code) {
    st.exit_code = exit_code;
    return false;
}

std::string_view report_text(int error_number, call_site site, report_line& into) {
    error_place place = place_of(site);
    int n = std::snprintf(into.data(), into.size(), "Runtime error %03d at %04X:%04X.", error_number, place.unit,
                          place.site);
    // snprintf returns the full length even if it had to cut the text; with three- and four-digit
    // fields that is 31, within the array's 48.
    return std::string_view(into.data(), n < 0 ? 0 : static_cast<std::size_t>(n));
}

}  // namespace partconv
