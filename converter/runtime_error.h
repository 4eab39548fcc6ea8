// Run-time errors: the numbers the program reports, where they come from, and
// the report line "Runtime error NNN at SSSS:OOOO.".
#pragma once

#include <array>
#include <source_location>
#include <string_view>

#include "converter_state.h"

namespace partconv {

// Numbers that do not come from a system error code.
inline constexpr int ErrorShortRead = 100;   // the archive holds fewer bytes than a read asked for
inline constexpr int ErrorShortWrite = 101;  // fewer bytes written than asked for
inline constexpr int ErrorNoMemory = 203;    // the zero fill's memory block cannot be had

// The one table from the system's error codes to run-time error numbers;
// defined by the platform layer, whose codes they are.
int error_number_for(int system_error);

// The place of a call site: a fixed number for its source file and its line.
error_place place_of(const std::source_location& where);

// Records the first run-time error of the run; always returns false, so that
// callers can write `return fail(...)` and unwind.
bool fail(converter_state& st, int error_number, const std::source_location& where);
bool fail_system(converter_state& st, int system_error, const std::source_location& where);

// An orderly stop with the given exit code; returns false to unwind as well.
bool stop(converter_state& st, int exit_code);

// "Runtime error 002 at 0001:002A." (without the line end), written into
// `into`, so that a report of failed memory needs none.
using report_line = std::array<char, 48>;
std::string_view report_text(int error_number, error_place place, report_line& into);

}  // namespace partconv
