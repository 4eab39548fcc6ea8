// Run-time errors: the numbers the program reports, where they come from, and
// the report line "Runtime error NNN at UUUU:SSSS.".
#pragma once

#include <array>
#include <string_view>

#include "converter/conversion/converter_state.h"
#include "converter/io/call_site.h"
#include "converter/platform/error_numbers.h"

namespace partconv {

// Records the first run-time error of the run and where it happened; always
// returns false, so that callers can write `return fail(...)` and unwind.
bool fail(converter_state& st, int error_number, call_site site);
bool fail_system(converter_state& st, int system_error, call_site site);

// An orderly stop with the given exit code; returns false to unwind as well.
bool stop(converter_state& st, int exit_code);

// "Runtime error 002 at 0001:0006." (without the line end), written into
// `into`, so that a report of failed memory needs none.
using report_line = std::array<char, 48>;
std::string_view report_text(int error_number, call_site site, report_line& into);

}  // namespace partconv
