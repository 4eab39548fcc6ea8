/*
 * Turns a textual description into archive bytes and renders bytes back as text. build_archive
 * cuts the input into tokens and quoted runs, and add_token appends the bytes of each token to the
 * same output vector. A malformed token ends the build through bad, which throws, so callers get a
 * whole archive or none.
 */
#include "archive_builder.h"

#include <cctype>
#include <stdexcept>
#include <utility>

namespace testsupport {
namespace {

struct keyword {
    std::string_view name;
    std::uint8_t byte;
};

constexpr keyword keywords[] = {
    {"pass", 0xFA},  {"pass9", 0xF9},   {"end", 0x45},
    {"head", 0x41},  {"runs", 0x43},    {"tail", 0x44},  {"repeat", 0x46},  {"raw", 0x47},
    {"head+", 0xC1}, {"runs+", 0xC3},   {"tail+", 0xC4}, {"repeat+", 0xC6}, {"raw+", 0xC7},
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Receives the whole token, not the part that failed, so the message shows what stands in the
// description.
[[noreturn]] void bad(std::string_view token) {
    throw std::invalid_argument("archive description: bad token '" + std::string(token) + "'");
}

unsigned long decimal(std::string_view s, std::string_view token, unsigned long max) {
    // Nine digits at most keep v below 1,000,000,000, which fits even a 32-bit unsigned long, so
    // the sum cannot wrap before the check against max.
    if (s.empty() || s.size() > 9) bad(token);
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') bad(token);
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max) bad(token);
    return v;
}

std::uint8_t hex_byte(std::string_view s, std::string_view token) {
    // The length is tested first, so s[0] and s[1] are read only when they exist.
    if (s.size() != 2 || hex_digit(s[0]) < 0 || hex_digit(s[1]) < 0) bad(token);
    return static_cast<std::uint8_t>(hex_digit(s[0]) * 16 + hex_digit(s[1]));
}

void add_token(bytes& out, std::string_view t) {
    // Keywords go first and must match whole: "raw+" is a flagged block code here, not a count
    // with its number left out.
    for (const keyword& k : keywords)
        if (t == k.name) {
            out.push_back(k.byte);
            return;
        }
    // t is never empty, as build_archive passes at least one character. @720 is 0x2D0 and gives D0
    // 02.
    if (t[0] == '@') {
        unsigned long n = decimal(t.substr(1), t, 65535);
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        return;
    }
    // A count needs at least one digit, so "41*" falls through to hex_byte and is rejected for its
    // length.
    if (t.size() > 3 && (t[2] == '*' || t[2] == '+')) {
        std::uint8_t b = hex_byte(t.substr(0, 2), t);
        unsigned long n = decimal(t.substr(3), t, 100000000);
        // A count of 0 adds nothing. The cast wraps the rising form: FE+4 gives FE FF 00 01.
        for (unsigned long i = 0; i < n; ++i)
            out.push_back(t[2] == '*' ? b : static_cast<std::uint8_t>(b + i));
        return;
    }
    out.push_back(hex_byte(t, t));
}

}  // namespace

bytes build_archive(std::string_view d) {
    bytes out;
    std::size_t i = 0;
    while (i < d.size()) {
        char c = d[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            while (i < d.size() && d[i] != '\n') ++i;
        } else if (c == '"') {
            // Everything up to the next quote is taken as it stands, '#' and line breaks included.
            // A quote opens text only where a token could start; inside a token it is an ordinary
            // character and makes the token bad.
            std::size_t close = d.find('"', i + 1);
            if (close == std::string_view::npos) bad(d.substr(i));
            for (std::size_t k = i + 1; k < close; ++k) out.push_back(static_cast<std::uint8_t>(d[k]));
            i = close + 1;
        } else {
            std::size_t start = i;
            while (i < d.size() && !std::isspace(static_cast<unsigned char>(d[i])) && d[i] != '#') ++i;
            add_token(out, d.substr(start, i - start));
        }
    }
    return out;
}

std::string describe(const bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t c : b) {
        if (!s.empty()) s += ' ';
        // High digit first, always two digits: 0x0A becomes "0A", which hex_byte reads back.
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string to_string(const bytes& b) { return std::string(b.begin(), b.end()); }

bytes to_bytes(std::string_view s) { return bytes(s.begin(), s.end()); }

}  // namespace testsupport
