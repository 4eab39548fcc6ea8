// Builds archive bytes from a readable description, so that tests and the
// sample archive state their blocks in words instead of opaque byte arrays.
//
// The description is a sequence of whitespace-separated tokens; '#' starts a
// comment that runs to the end of the line.
//
//   XX        one byte, two hexadecimal digits (e.g. 41, e5)
//   XX*N      the byte XX repeated N times (N decimal)
//   XX+N      N bytes counting up from XX, wrapping at 256
//   @N        a sector number N (decimal, 0-65535) as two bytes, low first
//   "text"    the characters of text, no escapes
//   pass  pass9  end                       FA  F9  45
//   head  runs  tail  repeat  raw          41  43  44  46  47
//   head+ runs+ tail+ repeat+ raw+         the same with the sequential flag (C1 ...)
//
// A single-density, single-pass archive with one raw sector 1:
//   pass 81 @1   raw 00*128 @2   end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using bytes = std::vector<std::uint8_t>;

// Throws std::invalid_argument naming the offending token.
bytes build_archive(std::string_view description);

// Bytes as the description's hex tokens ("11 22 FF"), to show an archive in
// a failure message or to splice bytes into a description.
std::string describe(const bytes& b);

// Bytes as a std::string and back, for comparing with process output.
std::string to_string(const bytes& b);
bytes to_bytes(std::string_view s);

}  // namespace testsupport
