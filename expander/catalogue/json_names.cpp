// File names in JSON: a strict UTF-8 check, the display form and base64.
#include "json_names.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace atrexpand {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes
// there begin none. The ranges of each byte are those of Unicode's table of
// well-formed sequences: the second byte's narrower ranges after E0, ED, F0
// and F4 leave out the overlong forms, the surrogates and what lies above
// U+10FFFF.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    auto in = [](std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; };
    std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;  // a continuation byte, C0, C1 or F5-FF
    }
    if (bytes.size() - at < length || !in(byte(1), low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return length;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = sequence_length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string utf8_for_display(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = sequence_length(bytes, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";  // U+FFFD
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::size_t left = bytes.size() - at;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 16;
        if (left > 1) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
        if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        text += left > 1 ? alphabet[(group >> 6) & 0x3F] : '=';
        text += left > 2 ? alphabet[group & 0x3F] : '=';
    }
    return text;
}

void put_name(nlohmann::json& object, const char* field, std::string_view bytes) {
    std::string bytes_field = std::string(field) + "_base64";
    if (valid_utf8(bytes)) {
        object[field] = std::string(bytes);
        object.erase(bytes_field);
    } else {
        object[field] = utf8_for_display(bytes);
        object[bytes_field] = base64(bytes);
    }
}

std::string json_line(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace atrexpand
