// File names in JSON without loss. A name is raw bytes, not always UTF-8,
// and JSON strings hold only Unicode: a name in well-formed UTF-8 goes in as
// a plain string; any other name goes in shown with U+FFFD for each byte
// that is not part of a well-formed sequence, and beside it, in a field
// named `<field>_base64`, its exact bytes in base64. (`jq -r .name_base64 |
// base64 -d` gives the bytes back; jq's own @base64d makes a JSON string of
// them, which puts U+FFFD in again.)
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace atrexpand {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates
// (U+D800-U+DFFF), nothing above U+10FFFF, no sequence cut short.
bool valid_utf8(std::string_view bytes);

// `bytes` with every byte that is not part of a well-formed sequence
// replaced by U+FFFD; well-formed sequences stay as they are.
std::string utf8_for_display(std::string_view bytes);

// Standard base64 (RFC 4648, with '=' padding).
std::string base64(std::string_view bytes);

// Puts the name `bytes` into `object` (a JSON object, or null, which becomes
// one) under `field`, with `<field>_base64` when the name is not well-formed
// UTF-8; a `<field>_base64` left from an earlier name is removed otherwise.
void put_name(nlohmann::json& object, const char* field, std::string_view bytes);

// `value` as one line of JSON ending in "\n", UTF-8 kept as it is. Strings
// from put_name are always well-formed; any other string with bytes that are
// not comes out with U+FFFD in their place rather than failing.
std::string json_line(const nlohmann::json& value);

}  // namespace atrexpand
