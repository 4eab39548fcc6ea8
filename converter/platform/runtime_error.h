// Run-time errors: how a run ends, where it failed, and the report line
// "Runtime error NNN at UUUU:SSSS.".
#pragma once

#include <array>
#include <string_view>

#include "platform/call_site.h"
#include "platform/error_numbers.h"

namespace partconv {

// How the run ends: a run-time error (error_number != 0, at error_site), or
// an orderly stop with exit_code.
struct run_outcome {
    int error_number = 0;
    call_site error_site = call_site::none;
    int exit_code = 0;
};

// Records the first run-time error of the run and where it happened; always
// returns false, so that callers can write `return fail(...)` and unwind.
[[nodiscard]] bool fail(run_outcome& outcome, int error_number, call_site site);
// The same for a system's error code, by error_number_for.
[[nodiscard]] bool fail_system(run_outcome& outcome, int system_error, call_site site);

// An orderly stop with the given exit code; returns false to unwind as well.
[[nodiscard]] bool stop(run_outcome& outcome, int exit_code);

// The process's exit code: the error number after a run-time error, else
// the stop's exit code.
[[nodiscard]] int exit_code_of(const run_outcome& outcome);

// "Runtime error 002 at 0001:0006." (without the line end), written into
// `into`, so that a report of failed memory needs none.
using report_line = std::array<char, 48>;
std::string_view report_text(int error_number, call_site site, report_line& into);

}  // namespace partconv
