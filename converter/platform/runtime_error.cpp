/*
 * Keeps how a run ended in the caller's run_outcome, from the first failure to the exit code, and
 * words the report line.
 */
#include "platform/runtime_error.h"

#include <cstdio>

#include "platform/platform.h"

namespace partconv {

bool fail(run_outcome& outcome, int error_number, call_site site) {
    // Zero means no error yet, so failures met later while unwinding leave the first number and
    // place alone.
    if (outcome.error_number == 0) {
        outcome.error_number = error_number;
        outcome.error_site = site;
    }
    return false;
}

bool fail_system(run_outcome& outcome, int system_error, call_site site) {
    return fail(outcome, error_number_for(system_error), site);
}

bool stop(run_outcome& outcome, int exit_code) {
    outcome.exit_code = exit_code;
    return false;
}

int exit_code_of(const run_outcome& outcome) {
    return outcome.error_number != 0 ? outcome.error_number : outcome.exit_code;
}

std::string_view report_text(int error_number, call_site site, report_line& into) {
    error_place place = place_of(site);
    int n = std::snprintf(into.data(), into.size(), "Runtime error %03d at %04X:%04X.", error_number, place.unit,
                          place.site);
    // snprintf's count leaves out the closing zero: 31 for "Runtime error 002 at 0001:0006."
    return std::string_view(into.data(), n < 0 ? 0 : static_cast<std::size_t>(n));
}

}  // namespace partconv
